# Shared helpers of the Linux end-to-end tests: a private X server with a window manager, the game, bounded waits.
#
# Every test sources this file, calls start_desktop, drives the real binary with xdotool and
# checks what a player would see. Every wait has a deadline; on exit everything started here
# is stopped and the temporary folder removed.
# shellcheck shell=bash

source "$(dirname "${BASH_SOURCE[0]}")/../desktop.sh"
set -euo pipefail
export LC_ALL=C.UTF-8

GAME=${VORTRANE_BINARY:?set VORTRANE_BINARY to the vortrane executable}
SKIP=77  # ctest's SKIP_RETURN_CODE for these tests

for tool in Xvfb openbox xdotool xwininfo xprop import convert compare display; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (xvfb openbox xdotool x11-utils imagemagick)"
    exit "$SKIP"
  fi
done

WORK=$(mktemp -d)
chmod 700 "$WORK"
mkdir -m 700 "$WORK/runtime" "$WORK/data"
GAME_PID=""
OTHER_PIDS=""  # further copies of the game a test started
GAME_LOG="$WORK/game.log"
RECORD="$WORK/data/Telquarin/QX-Nembrolix/Vortrane.reg"
SCREEN_W=1024
SCREEN_H=768

cleanup() {
  local status=$?
  # shellcheck disable=SC2086  # lists of ids
  dt_kill $GAME_PID $OTHER_PIDS ${DT_WM_PID:-}
  dt_stop_x
  if [ "$status" -ne 0 ] && [ "$status" -ne "$SKIP" ] && [ -s "$GAME_LOG" ]; then
    echo "--- game output ---"
    cat "$GAME_LOG"
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# fail MESSAGE: ends the test. With E2E_KEEP set to a folder, the screen is saved there first.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${E2E_KEEP:-}" ] && [ -n "${DISPLAY:-}" ]; then
    import -window root "$E2E_KEEP/$(basename "$0" .sh)-failure.png" 2>/dev/null || true
  fi
  exit 1
}

note() { echo "-- $*"; }

now_ms() { dt_now_ms; }
retry_until() { dt_retry_until "$@"; }

# start_desktop [extra Xvfb args]: a 1024x768 X server on a free display, openbox on it, and
# a noise pattern as the desktop (each pixel differs from its neighbours, so any shift shows).
start_desktop() {
  dt_start_x "${SCREEN_W}x${SCREEN_H}x24" "$WORK/xvfb.log" "$@" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE QT_QPA_PLATFORM QT_SCALE_FACTOR
  dt_start_wm "$WORK/openbox.log" || fail "openbox did not start: $(cat "$WORK/openbox.log")"
  make_pattern "$WORK/desktop.png" 1
  show_on_root "$WORK/desktop.png"
  # display's exit status says nothing; the screen itself shows whether the pattern is there.
  convert "$WORK/desktop.png" -depth 8 "$WORK/desktop.ppm"
  desktop_shown() {
    capture "$WORK/root.ppm" 0 0 "$SCREEN_W" "$SCREEN_H"
    [ "$(differing_pixels "$WORK/root.ppm" "$WORK/desktop.ppm")" = 0 ]
  }
  retry_until 5 desktop_shown || fail "the desktop pattern did not appear on the screen"
}

# start_compositor: a compositing manager (xcompmgr) draws the screen from then on, with the
# desktop pattern as the root's picture, where compositing managers look for it.
COMPOSITED=""
start_compositor() {
  for tool in xcompmgr hsetroot; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (xcompmgr hsetroot)"; exit "$SKIP"; }
  done
  COMPOSITED=1
  show_on_root "$WORK/desktop.png"
  xcompmgr -n >"$WORK/xcompmgr.log" 2>&1 &
  OTHER_PIDS="$OTHER_PIDS $!"
  retry_until 10 compositor_ready || fail "xcompmgr did not start: $(cat "$WORK/xcompmgr.log")"
  retry_until 10 desktop_shown || fail "the desktop pattern is not on the screen under xcompmgr"
}

# xcompmgr names the window that holds the screen's compositing selection after itself.
compositor_ready() { [ -n "$(xdotool search --name '^xcompmgr$' 2>/dev/null)" ]; }

make_pattern() { # FILE SEED
  convert -size "${SCREEN_W}x${SCREEN_H}" -seed "$2" xc: +noise Random -depth 8 "$1"
}

show_on_root() {
  if [ -n "$COMPOSITED" ]; then
    hsetroot -full "$1" >/dev/null 2>&1 || true
  else
    display -window root "$1" >/dev/null 2>&1 || true
  fi
}

# start_game ARGS...: the game in the background, with this test's own runtime and data folders
# (GAME_RUNTIME_DIR, when set, names another runtime folder).
start_game() {
  XDG_RUNTIME_DIR="${GAME_RUNTIME_DIR:-$WORK/runtime}" XDG_DATA_HOME="$WORK/data" "$GAME" "$@" >>"$GAME_LOG" 2>&1 &
  GAME_PID=$!
}

game_running() { dt_running "$GAME_PID"; }

# wait_game_exit TIMEOUT_S: waits for the game to end and sets GAME_EXIT to its exit code.
# Not for a command substitution: only this shell, the game's parent, can collect the code.
wait_game_exit() {
  dt_wait_exit "$GAME_PID" "$1" || fail "the game did not end within $1 s"
  GAME_EXIT=$DT_EXIT
  GAME_PID=""
}

# expect_exit TIMEOUT_S CODE: the game ends in time with that exit code.
expect_exit() {
  wait_game_exit "$1"
  [ "$GAME_EXIT" = "$2" ] || fail "the game ended with exit code $GAME_EXIT instead of $2"
}

# find_window NAME_REGEX: ids of viewable windows whose name matches, topmost last.
find_window() { dt_find_windows "$1"; }

# wait_window NAME_REGEX TIMEOUT_S: prints the id of a viewable window of that name.
wait_window() {
  local status=0
  dt_wait_window "$1" "$2" "$GAME_PID" || status=$?
  [ "$status" != 2 ] || fail "the game ended while waiting for '$1'"
  [ "$status" = 0 ] || fail "no window named '$1' within $2 s"
}

window_open() { [ -n "$(find_window "$1")" ]; }

viewable() { xwininfo -id "$1" 2>/dev/null | grep 'IsViewable' >/dev/null; }
not_viewable() { ! viewable "$1"; }

# answer_box CAPTION_REGEX KEY: waits for the box, presses KEY in it and waits until it has gone.
answer_box() { dt_answer_box "$1" "$2" 15 "$GAME_PID"; }

press_in() { dt_press_in "$@"; } # WINDOW KEY


# The board: the game's full-screen window, found by its title.
board_window() { xdotool search --name "^$1\$" 2>/dev/null | head -n1; }

on_top() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep '_NET_WM_STATE_ABOVE' >/dev/null; }
not_on_top() { ! on_top "$1"; }

expect_on_top() { retry_until 3 on_top "$1" || fail "the board is not always-on-top ($2)"; }
expect_not_on_top() { retry_until 3 not_on_top "$1" || fail "the board is still always-on-top ($2)"; }

window_title() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }

# tree_of WINDOW: "name x y width height" of every named window below WINDOW, absolute positions.
# Windows can vanish while xwininfo walks the tree; it is asked again then.
tree_of() {
  local out
  for _ in 1 2 3 4 5; do
    if out=$(xwininfo -id "$1" -tree 2>/dev/null); then
      echo "$out" | sed -n 's/^ *0x[0-9a-f]* "\([^"]*\)": ([^)]*)  \([0-9]*\)x\([0-9]*\)+-\{0,1\}[0-9]*+-\{0,1\}[0-9]*  +\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\)$/\1 \4 \5 \2 \3/p'
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# label_at LABEL: the middle of the board's control LABEL, "X Y", while it lies wholly on the screen.
label_at() {
  local name x y w h
  read -r name x y w h < <(tree_of "$BOARD" | grep "^$1 " || true)
  [ -n "${name:-}" ] || fail "$1 has no window"
  if [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$SCREEN_W" ] && [ $((y + h)) -le "$SCREEN_H" ]; then
    echo "$((x + w / 2)) $((y + h / 2))"
  fi
}

# capture FILE X Y W H: the screen's pixels in that rectangle, as a PPM file.
capture() {
  import -window root -crop "${4}x${5}+${2}+${3}" +repage -depth 8 "$1" 2>/dev/null || fail "could not read the screen"
}

# differing_pixels A B: how many pixels differ between two pictures of one size.
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

expect_record() { dt_expect_record "$RECORD" "$@"; } # KACHI MAKE RENSHO RENPAI CHIMIDORO

seed_record() { # KACHI MAKE RENSHO RENPAI
  mkdir -p "$(dirname "$RECORD")"
  dt_record_text "$@" >"$RECORD"
}

# Start-up up to the board: the content warning answered, the board shown on top. Sets BOARD
# to the board's X window, taken while the box was open and the board not yet shown: if the
# window were made anew when shown, this one would never become viewable.
start_to_board() {
  start_game "$@"
  local box
  box=$(wait_window '^QX-Nembrolix Vortrane - Warning!$' 15)
  BOARD=$(board_window 'QX-Nembrolix Vortrane')
  [ -n "$BOARD" ] || fail "no board window while the content warning is open"
  press_in "$box" Return
  retry_until 5 not_viewable "$box" || fail "the content warning stayed open"
  retry_until 10 viewable "$BOARD" || fail "the board's window was not shown (or was made anew)"
  expect_on_top "$BOARD" "after start-up"
}
