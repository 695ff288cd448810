# The scenarios' words on X11: a private X server with openbox, the game driven with xdotool.
#
# Sourced by ../scenarios/words.sh when DESKTOP=x11 (see there for what each word means). Every
# wait has a deadline; on exit everything started here is stopped and the test's folder removed.
# Besides the words: the board's X window (BOARD), its tree of named windows and the top band.
# shellcheck shell=bash
# The words (../scenarios/words.sh) read what this sets, and set what it reads:
# shellcheck disable=SC2034,SC2153

set -euo pipefail
export LC_ALL=C.UTF-8

GAME=${VORTRANE_BINARY:-}

for tool in Xvfb openbox xdotool xwininfo xprop import convert compare display; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (xvfb openbox xdotool x11-utils imagemagick)"
done

WORK=$(mktemp -d)
chmod 700 "$WORK"
mkdir -m 700 "$WORK/runtime" "$WORK/data"
OTHER_PIDS=""  # what a test started besides the game: further X servers, window managers, a compositor
RECORD="$WORK/data/Telquarin/QX-Nembrolix/Vortrane.reg"
SCREEN_W=1024
SCREEN_H=768
SCALE=1  # device pixels per unit of the game
PLAY_INTERVAL=500
ANSWER_WAIT=15
COPY_BOX=answered  # openbox gives a second copy's box the keyboard
BOARD=""

cleanup() {
  local status=$? pid
  # shellcheck disable=SC2086  # lists of ids
  dt_kill "${!COPY_LOG[@]}" $OTHER_PIDS ${DT_WM_PID:-}
  dt_stop_x
  if [ "$status" -ne 0 ] && [ "$status" -ne "$SKIP" ]; then
    for pid in "${!COPY_LOG[@]}"; do
      [ -s "${COPY_LOG[$pid]}" ] && { echo "--- output of the game ($pid) ---"; cat "${COPY_LOG[$pid]}"; }
    done
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

dt_save_screen() { import -window root "$1"; }

# start_desktop [VARIANT]: a 1024x768 X server on a free display, openbox on it, and a noise
# pattern as the desktop (each pixel differs from its neighbours, so any shift shows). VARIANT:
#   copies      the server is reached over TCP too, another way in for a second copy
#   qt_scale    the game at a scale of 2, set by QT_SCALE_FACTOR
#   xft_dpi     the game at a scale of 2, set by the desktop's Xft.dpi
#   composited  a compositing manager (xcompmgr) draws the screen, as on most desktops
#   suite       for the programs of run_here
start_desktop() {
  local variant=${1:-} server=()
  [ "$variant" != copies ] || server=(-listen tcp)
  dt_start_x "${SCREEN_W}x${SCREEN_H}x24" "$WORK/xvfb.log" "${server[@]}" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE QT_QPA_PLATFORM QT_SCALE_FACTOR
  dt_start_wm "$WORK/openbox.log" || fail "openbox did not start: $(cat "$WORK/openbox.log")"
  make_desktop_picture "$WORK/desktop.png" 1
  DESKTOP_PICTURE=$WORK/desktop.png
  show_desktop "$DESKTOP_PICTURE"
  retry_until 5 desktop_shown || fail "the desktop pattern did not appear on the screen"
  case "$variant" in
    '' | copies | suite) ;;
    qt_scale) SCALE=2 && export QT_SCALE_FACTOR=2 ;;
    xft_dpi) SCALE=2 && xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192" ;;
    composited) start_compositor ;;
    *) fail "no X11 desktop variant called $variant" ;;
  esac
  # The game's units: the screen's device pixels over the scale.
  SCREEN_W=$((SCREEN_W / SCALE)) SCREEN_H=$((SCREEN_H / SCALE))
}

# desktop_shown: the screen shows the desktop picture, pixel for pixel.
desktop_shown() {
  shoot_screen "$WORK/root.png"
  [ "$(differing_pixels "$WORK/root.png" "$DESKTOP_PICTURE")" = 0 ]
}

# start_compositor: xcompmgr draws the screen from then on, with the desktop picture as the
# root's picture, where compositing managers look for it.
COMPOSITED=""
start_compositor() {
  for tool in xcompmgr hsetroot; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (xcompmgr hsetroot)"
  done
  COMPOSITED=1
  show_desktop "$DESKTOP_PICTURE"
  xcompmgr -n >"$WORK/xcompmgr.log" 2>&1 &
  OTHER_PIDS="$OTHER_PIDS $!"
  retry_until 10 compositor_ready || fail "xcompmgr did not start: $(cat "$WORK/xcompmgr.log")"
  retry_until 10 desktop_shown || fail "the desktop pattern is not on the screen under xcompmgr"
}

# xcompmgr names the window that holds the screen's compositing selection after itself.
compositor_ready() { [ -n "$(xdotool search --name '^xcompmgr$' 2>/dev/null)" ]; }

make_desktop_picture() { # FILE SEED
  convert -size "$((SCREEN_W * SCALE))x$((SCREEN_H * SCALE))" -seed "$2" xc: +noise Random -depth 8 "$1"
}

show_desktop() { # FILE
  if [ -n "$COMPOSITED" ]; then
    hsetroot -full "$1" >/dev/null 2>&1 || true
  else
    display -window root "$1" >/dev/null 2>&1 || true
  fi
}

shoot_screen() { import -window root -depth 8 "$1" 2>/dev/null || fail "could not read the screen"; }

device() { echo $(($1 * SCALE)); }

# launch_game LOG ARGS...: the game with this test's own runtime and data folders
# (GAME_RUNTIME_DIR, when set, names another runtime folder).
launch_game() {
  local log=$1
  shift
  [ -n "$GAME" ] || fail "set VORTRANE_BINARY to the vortrane executable"
  XDG_RUNTIME_DIR="${GAME_RUNTIME_DIR:-$WORK/runtime}" XDG_DATA_HOME="$WORK/data" \
    env ${TRACE_TICKS:+VORTRANE_TRACE_TICKS=1} "$GAME" "$@" >>"$log" 2>&1 &
  GAME_PID=$!
}

# ---- Windows and boxes ---------------------------------------------------------------------

find_window() { dt_find_windows "$1"; } # NAME_REGEX: ids of viewable windows, topmost last

box_open() { [ -n "$(dt_find_boxes "$(dt_caption_regex "$1")")" ]; }

answer_box() { dt_answer_box "$(dt_caption_regex "$1")" "$2" "${3:-$ANSWER_WAIT}" "$GAME_PID"; }

viewable() { xwininfo -id "$1" 2>/dev/null | grep 'IsViewable' >/dev/null; }
not_viewable() { ! viewable "$1"; }

press_in() { dt_press_in "$@"; } # WINDOW KEY

# The board: the game's full-screen window, found by its title.
board_window() { xdotool search --name "^$1\$" 2>/dev/null | head -n1; }

window_title() { xprop -id "$1" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }

# board_prepared: the board's window, taken while a box opens before it: if the window were
# made anew when shown, this one would never become viewable.
board_prepared() {
  BOARD=$(board_window "$TITLE")
  [ -n "$BOARD" ] || fail "no board window while the first box is open"
  note "board $BOARD"
}

board_shown() { viewable "$BOARD" && [ "$(window_title "$BOARD")" = "$1" ]; }

# board_gone: the board's window has left the screen, and no other window of the game's title
# took its place.
board_gone() {
  not_viewable "$BOARD" || return 1
  [ -z "$(find_window "$(dt_caption_regex "$TITLE")")" ] || fail "a window of the game stayed on the screen without the board"
}

on_top() { xprop -id "$BOARD" _NET_WM_STATE 2>/dev/null | grep '_NET_WM_STATE_ABOVE' >/dev/null; }
top_band() { if on_top; then [ "$1" = on ]; else [ "$1" = off ]; fi; }

close_board() { press_in "$BOARD" alt+F4; } # openbox's close command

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
  if [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$((SCREEN_W * SCALE))" ] && [ $((y + h)) -le "$((SCREEN_H * SCALE))" ]; then
    echo "$((x + w / 2)) $((y + h / 2))"
  fi
}

click_at() { dt_click "$1" "$2"; }
point_at() { xdotool mousemove "$1" "$2"; }
park_pointer() { xdotool mousemove $((SCREEN_W * SCALE - 1)) $((SCREEN_H * SCALE - 1)); }

panels() { tree_of "$BOARD" | grep '^Panel' || true; }

# wait_tick: returns just after the desktops moved (their windows' places changed).
wait_tick() {
  local before deadline=$(($(now_ms) + 3 * PLAY_INTERVAL))
  before=$(panels)
  while [ "$(panels)" = "$before" ] && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.02; done
}

photograph_checks() {
  [ "$(board_window "$TITLE")" = "$BOARD" ] || fail "the board's window changed"
}

pin_photograph_way() { :; } # one way only: the X server's own copy

lacks() { :; }

# run_here [NAME=VALUE...] PROGRAM ARGS...: a test program on this desktop, with those variables
# and the test's own runtime and data folders (a record and a guard of its own).
run_here() { XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_HOME="$WORK/data" timeout 150 env "$@"; }

# ---- The score record ----------------------------------------------------------------------

expect_record() { dt_expect_record "$RECORD" "$@"; } # KACHI MAKE RENSHO RENPAI CHIMIDORO
expect_no_record() { [ ! -e "$RECORD" ] || fail "a game was counted: $(cat "$RECORD")"; }

seed_record() { # KACHI MAKE RENSHO RENPAI
  mkdir -p "$(dirname "$RECORD")"
  dt_record_text "$@" >"$RECORD"
}

seed_damaged_record() {
  mkdir -p "$(dirname "$RECORD")"
  dt_damaged_record_text >"$RECORD"
}

# ---- Copies elsewhere ----------------------------------------------------------------------

# refuse_copies_elsewhere: with a copy holding the record, copies started on another X server,
# over TCP, on the display spelled with its screen, in another session, without a runtime
# folder, through a link to the data folder, or through the default data folder of the same
# home are all refused; and where the record's folder belongs to another user, the copies still
# keep each other out. Needs start_desktop copies.
refuse_copies_elsewhere() {
  local first_display=$DISPLAY first_server=$DT_XVFB_PID first_wm=$DT_WM_PID second_display second_server first
  # A second X server with a window manager of its own: a display that shares nothing with the first.
  dt_start_x 640x480x24 "$WORK/xvfb2.log" || fail "the second X server did not start: $(cat "$WORK/xvfb2.log")"
  second_display=$DISPLAY
  second_server=$DT_XVFB_PID
  OTHER_PIDS="$OTHER_PIDS $second_server"
  dt_start_wm "$WORK/openbox2.log" || fail "openbox did not start on the second X server: $(cat "$WORK/openbox2.log")"
  OTHER_PIDS="$OTHER_PIDS $DT_WM_PID"
  DISPLAY=$first_display DT_XVFB_PID=$first_server DT_WM_PID=$first_wm
  first=$GAME_PID

  # refused WHAT DISPLAY ENVIRONMENT...: a copy started on DISPLAY with these variables set (or
  # unset, with -u NAME) shows the stop box there, ends with code 0, and leaves the first copy
  # as it was.
  refused() {
    local what=$1 display=$2 log="$WORK/elsewhere.log"
    shift 2
    env XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_HOME="$WORK/data" DISPLAY="$display" env "$@" "$GAME" >>"$log" 2>&1 &
    adopt_copy $! "$log"
    DISPLAY=$display answer_box 'VT - mutex' Return
    expect_exit 10 0
    kill -0 "$first" 2>/dev/null || fail "the first copy ended ($what)"
    viewable "$BOARD" || fail "the first copy's board left the screen ($what)"
    note "refused: $what"
    use_copy "$first"
  }
  mkdir -m 700 "$WORK/other-runtime" "$WORK/home" "$WORK/home/.local"
  ln -s "$WORK/data" "$WORK/home/.local/share"
  ln -s "$WORK/data" "$WORK/data-link"
  local number=${first_display#:}
  refused "another X server" "$second_display"
  refused "the same X server reached over TCP" "127.0.0.1:$number"
  refused "the display spelled with its screen" "$first_display.0"
  refused "another session and runtime folder" "$first_display" XDG_RUNTIME_DIR="$WORK/other-runtime" XDG_SESSION_ID=other
  refused "no runtime folder" "$first_display" -u XDG_RUNTIME_DIR
  refused "the data folder through a link" "$second_display" XDG_DATA_HOME="$WORK/data-link"
  refused "the default data folder of the same home" "$second_display" -u XDG_DATA_HOME HOME="$WORK/home"
  expect_top_band on "after the second copies stopped"
  local lock="$WORK/data/Telquarin/QX-Nembrolix/VT - mutex.lock"
  [ -f "$lock" ] || fail "no lock file at $lock"

  if [ "$(id -u)" = 0 ]; then
    # The record's folder of another user gives no lock this user can trust: the copies keep
    # each other out without it, on any display.
    dt_kill "$first"
    wait "$first" 2>/dev/null || true
    chown 65534:65534 "$WORK/data/Telquarin/QX-Nembrolix"
    start_to_board -Tovik 0
    first=$GAME_PID
    refused "the record's folder of another user, another X server" "$second_display"
  else
    note "skipped: a record folder of another user takes root to make"
  fi
  dt_stop_pid "$second_server"
}
