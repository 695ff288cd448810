#!/bin/bash
# One copy at a time on Wayland: a second copy stops with the "VT - mutex" box, on this desktop
# or as an X11 program on an X server beside it, and a killed copy does not block the next.
source "$(dirname "$0")/lib.sh"

start_desktop
start_to_board -Tovik 0
first=$GAME_PID
OTHER_PIDS=$first
first_log=$GAME_LOG

# The second copy's box is a window of its own. KWin puts it on top of the board with the
# keyboard. sway opens it under the first copy's full-screen board and gives it no keyboard, and
# GNOME, as often as not, does the same: left alone there, it closes by itself after half a
# minute. Either way the copy has said why on standard error.
GAME_LOG="$WORK/second.log"
: >"$GAME_LOG"
start_game
retry_until 15 box_open 'VT - mutex' || fail "the second copy showed no 'VT - mutex' box"
grep -qF 'VT - mutex: すでに起動しています。' "$GAME_LOG" || fail "the second copy said nothing on standard error"
if [ "$DESKTOP" = kde ]; then
  answer_box 'VT - mutex' Return
  expect_exit 10 0
else
  expect_exit 40 0
fi
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
if [ "$DESKTOP" = sway ]; then
  window_open '^QX-Nembrolix Vortrane$' || fail "the first copy's board left the screen"
else
  GAME_LOG=$first_log board_shown 'QX-Nembrolix Vortrane' || fail "the first copy's board left the screen"
fi

# The same user's copy as an X11 program on an X server beside the desktop, as one started
# through Xwayland: the record is the same, so the guard is too.
if command -v Xvfb >/dev/null 2>&1 && command -v openbox >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1; then
  dt_start_x 640x480x24 "$WORK/xvfb.log" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  STARTED_PIDS="$STARTED_PIDS $DT_XVFB_PID"
  dt_start_wm "$WORK/openbox.log" || fail "openbox did not start: $(cat "$WORK/openbox.log")"
  STARTED_PIDS="$STARTED_PIDS $DT_WM_PID"
  exec_as_user env -u WAYLAND_DISPLAY DISPLAY="$DISPLAY" "$GAME" >>"$GAME_LOG" 2>&1 &
  GAME_PID=$!
  dt_answer_box '^VT - mutex$' Return 15 "$GAME_PID"
  expect_exit 10 0
  kill -0 "$first" 2>/dev/null || fail "the first copy ended after the X11 copy"
  dt_stop_pid "$DT_WM_PID"
  dt_stop_x
  note "refused: an X11 copy beside the Wayland copy"
else
  note "skipped: an X11 copy beside the Wayland copy needs Xvfb, openbox and xdotool"
fi

# Killed outright, the first copy holds nothing the next start would wait for.
kill -9 "$first"
wait "$first" 2>/dev/null || true
retry_until 5 board_gone || fail "the killed copy's board stayed"
GAME_LOG=$first_log
start_game -Tovik 0
retry_until 15 box_open "QX-Nembrolix Vortrane - Warning!" || fail "the copy after kill -9 did not start: $(grep vortrane-box "$GAME_LOG"; cat "$WORK/second.log")"
[ "$(box_lines open 'VT - mutex')" = 0 ] || fail "the copy after kill -9 was refused"
echo "PASS: single instance"
