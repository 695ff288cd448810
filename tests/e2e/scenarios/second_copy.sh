#!/bin/bash
# One copy at a time on any desktop: a second copy stops with the "VT - mutex" box and leaves the first as it was, copies started elsewhere are refused too, and a killed copy does not block the next.
# Usage: DESKTOP=... second_copy.sh
source "$(dirname "$0")/words.sh"

start_desktop copies
start_to_board -Tovik 0
first=$GAME_PID

start_game
retry_until "$ANSWER_WAIT" box_open 'VT - mutex' || fail "the second copy showed no 'VT - mutex' box"
expect_said 'VT - mutex: すでに起動しています。'
if [ "$COPY_BOX" = answered ]; then
  answer_box 'VT - mutex' Return
  expect_exit 15 0
else
  # Under the first copy's board, with no keyboard: left alone, the box closes by itself.
  expect_exit 40 0
fi
use_copy "$first"
game_running || fail "the first copy ended"
board_shown "$TITLE" || fail "the first copy's board left the screen"
expect_top_band on "after the second copy stopped"

# Killed outright, the first copy holds nothing the next start would wait for.
kill -9 "$first"
wait "$first" 2>/dev/null || true
retry_until 5 board_gone || fail "the killed copy's board stayed"
start_game -Tovik 0
retry_until "$ANSWER_WAIT" box_open "$WARNING" || fail "the copy after kill -9 did not start"
! box_open 'VT - mutex' || fail "the copy after kill -9 was refused"
note "started after kill -9 of the holder"
board_prepared
answer_box "$WARNING" Return
retry_until 10 board_shown "$TITLE" || fail "the copy after kill -9 showed no board"

refuse_copies_elsewhere
echo "PASS: one copy at a time on $DESKTOP"
