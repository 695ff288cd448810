#!/bin/bash
# A damaged score record on any desktop: the framework's error box, captioned with the title; the board stays, and retiring writes all five values as REG_DWORD again.
# Usage: DESKTOP=... damaged_record.sh
source "$(dirname "$0")/words.sh"

start_desktop
seed_damaged_record  # the wins a string where a REG_DWORD belongs
start_game
retry_until "$ANSWER_WAIT" box_open "$TITLE" || fail "no error box within $ANSWER_WAIT s"
board_prepared
answer_box "$TITLE" Return
retry_until 10 board_shown "$TITLE" || fail "the board does not cover the screen after the error"
sleep 1
close_board
answer_box ヘタレ y
answer_box VT Return  # "0 勝 1 敗です"
expect_exit 15 0
expect_record 0 1 0 1 1
echo "PASS: a damaged record on $DESKTOP"
