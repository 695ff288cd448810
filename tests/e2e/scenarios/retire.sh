#!/bin/bash
# Retiring on any desktop: with the retire label, or with the desktop's close command; refused once (nothing counted, the game goes on), then granted.
# Usage: DESKTOP=... retire.sh label|close
source "$(dirname "$0")/words.sh"
how=${1:?label or close}

start_desktop

case "$how" in
  label)
    start_to_board -Tovik 400
    answer_box VT Return  # the split shows the menu labels
    press_until_asked Label5 ヘタレ
    expect_top_band off "under the retire question"
    answer_box ヘタレ n  # No: the game goes on
    expect_top_band on "after refusing to retire"
    if ! { board_shown "$TITLE" && game_running; }; then fail "refusing to retire ended the game"; fi
    expect_no_record
    press_until_asked Label5 ヘタレ
    answer_box ヘタレ Return  # Yes is the default button
    retry_until 10 box_open VT || fail "no tally after retiring"
    retry_until 5 board_shown 'えっ？ リタイア？' || fail "the board's title after retiring is not 'えっ？ リタイア？'"
    answer_box VT Return  # "0 勝 1 敗です", no streak yet
    expect_exit 15 0
    expect_record 0 1 0 1 1
    ;;
  close)
    seed_record 0 1 0 1  # one game lost before: this loss makes a streak of two
    start_to_board -Tovik 0
    close_board
    answer_box ヘタレ n  # No: the game goes on
    sleep 1
    if ! { board_shown "$TITLE" && game_running; }; then fail "refusing to retire ended the game"; fi
    expect_top_band on "after refusing to retire"
    expect_record 0 1 0 1 1  # nothing counted
    close_board
    answer_box ヘタレ y  # Yes, by its key
    answer_box VT Return  # "0 勝 2 敗です"
    answer_box VT Return  # "2 連敗中です"
    expect_exit 15 0
    expect_record 0 2 0 2 2
    ;;
  *) fail "unknown way to retire: $how" ;;
esac
echo "PASS: retired by $how on $DESKTOP"
