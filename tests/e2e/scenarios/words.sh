# The words every end-to-end scenario is written in, the same on every desktop; each desktop's adapter gives them their meaning.
#
# A scenario (a script of this folder, or a desktop's own test) sets nothing but sources this file
# with DESKTOP naming its desktop: x11, sway, gnome, kde, weston or wine. The desktop's adapter
# (linux/lib.sh for X11, wayland/lib.sh for the Wayland desktops, windows/lib.sh for Wine) is
# sourced from here; it makes the test's folder WORK, stops everything it started on exit, and
# implements these words:
#
#   start_desktop [VARIANT]       the desktop with a picture on it (DESKTOP_PICTURE, the screen's
#                                 device pixels); VARIANT names one of the desktop's own ways to
#                                 run (a scale, a compositor, another photograph way, ...)
#   launch_game LOG ARGS...       the game in the background, its output in LOG; sets GAME_PID
#   box_open CAPTION              a box of exactly that caption is open
#   answer_box CAPTION KEY [S]    waits S seconds (the desktop's own time when not given) for
#                                 that box, presses KEY in it, and waits until that box has gone
#   board_prepared                what can be told of the board before it is shown
#   board_shown TITLE             the board covers the screen under that title
#   board_gone                    the board has left the screen
#   top_band on|off               the board is, or is not, in the always-on-top band
#                                 (TOP_BAND=unseen where the desktop shows no such band)
#   label_at LABEL                "X Y", the middle of a control of the board while it lies
#                                 wholly on the screen, nothing meanwhile
#   click_at X Y                  a left click there
#   point_at X Y                  the pointer moves there, nothing pressed
#   park_pointer                  the pointer out of the way, in the screen's bottom-right corner
#   wait_tick                     returns just after the board's desktops moved
#   close_board                   the desktop's close command on the board
#   seed_record K M R R           a record of these games (the fifth value their sum)
#   seed_damaged_record           a record whose wins are a string, not a REG_DWORD
#   expect_record K M R R C       the record holds the five values, each a REG_DWORD
#   expect_no_record              no record has been written
#   make_desktop_picture FILE SEED  a desktop picture of the screen's size
#   show_desktop FILE             the picture on the desktop from now on
#   shoot_screen FILE             the whole screen's device pixels, as a picture
#   device UNITS                  device pixels of a length in the game's units
#   pin_photograph_way            the game photographs the screen the desktop's own way only
#   photograph_checks             what the desktop itself tells of the board in play
#   refuse_copies_elsewhere       copies started where the desktop offers other ways in (other
#                                 displays, sessions, folders) are refused too
#   run_here [NAME=VALUE...] PROGRAM ARGS...
#                                 a test program of the tests' own (the conformance suite, a
#                                 backend's checks) on the desktop, as the game would run there
#   lacks FEATURE                 why the desktop cannot do FEATURE (ticks: the game telling
#                                 its ticks on its output), or nothing when it can
#   dt_save_screen FILE           the screen, for a failure's picture
# It sets SCREEN_W, SCREEN_H (the screen in the game's units), PLAY_INTERVAL (the tick, in
# milliseconds, at which its hands keep up with the moving labels), ANSWER_WAIT (the seconds a
# box is waited for) and COPY_BOX (answered where a second copy's box over the first copy's board
# gets the keyboard, left where it is left to close by itself); it reads TRACE_TICKS (set: the
# game tells its ticks).
# shellcheck shell=bash

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../desktop.sh
source "$E2E_DIR/desktop.sh"
SKIP=77  # ctest's SKIP_RETURN_CODE for these tests
E2E_NAME="${DESKTOP:-}-$(basename "$0" .sh)$(printf -- '-%s' "$@")"
E2E_NAME=${E2E_NAME%-}

TITLE='QX-Nembrolix Vortrane'
WARNING="$TITLE - Warning!"

note() { echo "-- $*"; }

# skip WHY: the test cannot run here.
skip() {
  echo "SKIP: $*"
  exit "$SKIP"
}

now_ms() { dt_now_ms; }
retry_until() { dt_retry_until "$@"; }

# ---- Copies of the game ---------------------------------------------------------------------

GAME_PID=""
GAME_LOG=""
COPIES=0
declare -A COPY_LOG=()

# start_game ARGS...: a copy of the game with its own output log; GAME_PID and GAME_LOG are this
# copy's from now on.
start_game() {
  COPIES=$((COPIES + 1))
  GAME_LOG="$WORK/game$COPIES.log"
  : >"$GAME_LOG"
  launch_game "$GAME_LOG" "$@"
  adopt_copy "$GAME_PID" "$GAME_LOG"
}

# adopt_copy PID LOG: a copy the adapter started itself, with its output in LOG, is the one
# the words look at from now on.
adopt_copy() {
  COPY_LOG[$1]=$2
  use_copy "$1"
}

# use_copy PID: the words that look at a copy look at that one from now on.
use_copy() {
  GAME_PID=$1
  GAME_LOG=${COPY_LOG[$1]}
}

game_running() { dt_running "$GAME_PID"; }

# wait_game_exit TIMEOUT_S: waits for the copy to end and sets GAME_EXIT to its exit code. Not
# for a command substitution: only this shell, the game's parent, can collect the code.
wait_game_exit() {
  if ! dt_wait_exit "$GAME_PID" "$1"; then
    # Where each of its threads stands, for whoever looks into it.
    if command -v gdb >/dev/null 2>&1; then
      timeout 20 gdb -p "$GAME_PID" -batch -ex 'thread apply all bt' 2>/dev/null | grep -E '^(Thread|#)' | head -n 80 >&2 || true
    fi
    fail "the game did not end within $1 s"
  fi
  GAME_EXIT=$DT_EXIT
}

# expect_exit TIMEOUT_S CODE: the copy ends in time with that exit code.
expect_exit() {
  wait_game_exit "$1"
  [ "$GAME_EXIT" = "$2" ] || fail "the game ended with exit code $GAME_EXIT instead of $2"
}

# expect_said TEXT: the copy wrote TEXT on its standard output or error.
expect_said() { grep -qF "$1" "$GAME_LOG" || fail "the game did not say '$1'"; }

# ---- The board -----------------------------------------------------------------------------

# expect_top_band on|off WHEN: the board is (not) always-on-top, where the desktop shows it.
expect_top_band() {
  [ "${TOP_BAND:-}" != unseen ] || return 0
  if [ "$1" = on ]; then
    retry_until 3 top_band on || fail "the board is not always-on-top ($2)"
  else
    retry_until 3 top_band off || fail "the board is still always-on-top ($2)"
  fi
}

# expect_board TITLE WHEN: the board covers the screen under TITLE, always-on-top (both given a
# moment, as a box that has just closed hands the screen back).
expect_board() {
  retry_until 3 board_shown "$1" || fail "the board is not shown as '$1' ($2)"
  expect_top_band on "$2"
}

# start_to_board ARGS...: start-up up to the board: the content warning answered, the board shown
# on top.
start_to_board() {
  start_game "$@"
  retry_until "$ANSWER_WAIT" box_open "$WARNING" || fail "no content warning within $ANSWER_WAIT s"
  board_prepared
  answer_box "$WARNING" Return
  retry_until 10 board_shown "$TITLE" || fail "the board was not shown after the content warning"
  expect_top_band on "after start-up"
}

# ---- Labels --------------------------------------------------------------------------------

label_after_tick() {
  wait_tick
  label_at "$1"
}
answer_open() { box_open VT; }

# hit LABEL: presses a moving Click label until its answer ("VT") opens.
hit() { dt_click_until 50 click_at answer_open label_after_tick "$1" || fail "no answer to pressing $1"; }

# press_until_asked LABEL CAPTION: presses a menu label until its box CAPTION opens; a desktop
# passing over the label may take the press instead (and answer it with a "VT" box).
press_until_asked() {
  local label=$1 caption=$2
  asked_or_answered() { box_open "$caption" || box_open VT; }
  for _ in $(seq 20); do
    dt_click_until 3 click_at asked_or_answered label_at "$label" || continue
    box_open "$caption" && return 0
    answer_box VT Return
  done
  fail "$label never asked '$caption'"
}

# ---- The photograph ------------------------------------------------------------------------

# expect_photograph: the board shows the desktop as it was when the game started, pixel for
# pixel, above the Click bar, whose rows show the desktop no more.
expect_photograph() {
  local width height bar
  width=$(device "$SCREEN_W")
  height=$(device $((SCREEN_H - 17)))
  bar=$(($(device "$SCREEN_H") - height))
  convert "$DESKTOP_PICTURE" -crop "${width}x${height}+0+0" +repage -depth 8 "$WORK/expected.ppm"
  convert "$DESKTOP_PICTURE" -crop "${width}x${bar}+0+${height}" +repage -depth 8 "$WORK/desktop-bar.ppm"
  shown() {
    shoot_screen "$WORK/screen.png"
    convert "$WORK/screen.png" -crop "${width}x${height}+0+0" +repage -depth 8 "$WORK/shown.ppm"
    [ "$(differing_pixels "$WORK/shown.ppm" "$WORK/expected.ppm")" = 0 ]
  }
  retry_until 10 shown ||
    fail "$(differing_pixels "$WORK/shown.ppm" "$WORK/expected.ppm") pixels of the top-left ${width}x$height differ from the desktop at start-up"
  convert "$WORK/screen.png" -crop "${width}x${bar}+0+${height}" +repage -depth 8 "$WORK/bar.ppm"
  [ "$(differing_pixels "$WORK/bar.ppm" "$WORK/desktop-bar.ppm")" != 0 ] ||
    fail "the bottom $bar rows show the desktop instead of the Click bar"
}

# differing_pixels A B: how many pixels differ between two pictures of one size.
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# needs FEATURE: skips the scenario where the desktop cannot do FEATURE, saying why.
needs() {
  local reason
  reason=$(lacks "$1")
  [ -z "$reason" ] || skip "$reason"
}

case "${DESKTOP:-}" in
  x11)
    # shellcheck source=../linux/lib.sh
    source "$E2E_DIR/linux/lib.sh"
    ;;
  sway | gnome | kde | weston)
    # shellcheck source=../wayland/lib.sh
    source "$E2E_DIR/wayland/lib.sh"
    ;;
  wine)
    # shellcheck source=../windows/lib.sh
    source "$E2E_DIR/windows/lib.sh"
    ;;
  *) fail "no desktop called '${DESKTOP:-}' (x11, sway, gnome, kde, weston or wine)" ;;
esac
