#!/bin/bash
# One copy at a time on Wayland: a second copy stops with the "VT - mutex" box, and a killed copy does not block the next.
source "$(dirname "$0")/lib.sh"

start_desktop
start_to_board -Tovik 0
first=$GAME_PID
OTHER_PIDS=$first
first_log=$GAME_LOG

# The second copy's box is a window of its own. On sway it opens under the first copy's
# full-screen board, and sway neither shows it above the board nor gives it the keyboard by
# itself, so the test brings it forward (sway then takes the board out of full screen). KWin
# puts it on top of the board with the keyboard.
GAME_LOG="$WORK/second.log"
: >"$GAME_LOG"
start_game
if [ "$DESKTOP" = sway ]; then
  retry_until 15 window_open '^VT - mutex$' || fail "the second copy showed no 'VT - mutex' box"
  swaymsg_ '[title="^VT - mutex$"] focus' >/dev/null
fi
if [ "$DESKTOP" = gnome ]; then
  # GNOME denies the box the keyboard and, as often as not, stacks it under the focused
  # full-screen board, where no key or click reaches it: the second copy has said its word and
  # is ended here, as a player would end it.
  retry_until 15 box_open 'VT - mutex' || fail "the second copy showed no 'VT - mutex' box"
  kill "$GAME_PID"
  expect_exit 10 143
else
  answer_box 'VT - mutex' Return
  expect_exit 10 0
fi
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
if [ "$DESKTOP" = sway ]; then
  window_open '^QX-Nembrolix Vortrane$' || fail "the first copy's board left the screen"
else
  GAME_LOG=$first_log board_shown 'QX-Nembrolix Vortrane' || fail "the first copy's board left the screen"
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
