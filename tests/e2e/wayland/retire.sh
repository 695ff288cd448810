#!/bin/bash
# Retiring on Wayland: with the retire label (refused once, then granted) or with the compositor's close request.
# Usage: retire.sh label|close
source "$(dirname "$0")/lib.sh"
how=${1:?label or close}

start_desktop

case "$how" in
  label)
    start_to_board -Tovik 400
    answer_box VT Return  # the split shows the menu labels
    # press_retire: clicks the retire label until the question opens; a desktop passing over
    # the label may take the click (and answer it with a "VT" box) instead.
    asked_or_answered() { box_open ヘタレ || box_open VT; }
    retire_label() {
      local at
      at=$(control_at Label5)
      [ -n "$at" ] || fail "the retire label is not shown"
      echo "$at"
    }
    press_retire() {
      for _ in $(seq 20); do
        dt_click_until 3 click_at asked_or_answered retire_label || continue
        box_open ヘタレ && return 0
        answer_box VT Return
      done
      fail "the retire label never asked"
    }
    press_retire
    answer_box ヘタレ n  # No: the game goes on
    if ! { board_shown 'QX-Nembrolix Vortrane' && game_running; }; then fail "refusing to retire ended the game"; fi
    press_retire
    answer_box ヘタレ Return  # Yes is the default button
    retry_until 10 box_open VT || fail "no tally after retiring"
    retry_until 5 board_shown 'えっ？ リタイア？' || fail "the board's title after retiring: $(views .)"
    answer_box VT Return  # "0 勝 1 敗です", no streak yet
    expect_exit 10 0
    expect_record 0 1 0 1 1
    ;;
  close)
    seed_record 0 1 0 1  # one game lost before: this loss makes a streak of two
    start_to_board -Tovik 0
    close_board
    answer_box ヘタレ Return
    answer_box VT Return  # "0 勝 2 敗です"
    answer_box VT Return  # "2 連敗中です"
    expect_exit 10 0
    expect_record 0 2 0 2 2
    ;;
  *) fail "unknown way to retire: $how" ;;
esac
echo "PASS: retired by $how"
