#!/bin/bash
# A whole won game on any desktop: the split, twelve hits answered, the ending, the tally and the saved record, with the board on top except under a box.
# Usage: DESKTOP=... won_game.sh [plain|question|version] [VARIANT]
# Plain, a win after a win: the tally, the streak of two and the record. With one,
# a first win whose last answer is closed just after a tick, then the retire question (the
# desktop's close) or the version box opened and left open: the ending comes beneath it, the
# win counts, a streak of one has no message, and the box left open goes with the game.
# VARIANT names one of the desktop's own ways to run (see start_desktop).
source "$(dirname "$0")/words.sh"
under=${1:-}
[ "$under" != plain ] || under=""
interval=$PLAY_INTERVAL
if [ -n "$under" ]; then
  needs ticks
  # A slow tick leaves the next one well away from the last answer (which takes most of a second
  # on a loaded desktop); the game tells of each.
  interval=1500
  export TRACE_TICKS=1
fi

start_desktop "${2:-}"
[ -n "$under" ] || seed_record 1 0 1 0  # a win before: this one makes a streak of two
start_to_board -Tovik "$interval"

# answer_game_box WHEN: a "VT" box is open; the board is out of the top band under it and back after.
answer_game_box() {
  expect_top_band off "under a box"
  answer_box VT Return
  expect_board "$TITLE" "$1"
}

retry_until "$ANSWER_WAIT" box_open VT || fail "no split"
answer_game_box "after the split"  # "Active..."

ticks() { grep -c '^vortrane-tick ' "$GAME_LOG" || true; }

# leave_open_under_the_ending: answers the last hit's box just after a tick, then opens the box
# named by $under before the next one. The pointer waits over the version label beforehand, so
# the press comes at once and after the desktop has taken the move.
leave_open_under_the_ending() {
  local before deadline x y
  if [ "$under" = version ]; then
    read -r x y < <(label_at Label6)
    point_at "$x" "$y"
  fi
  deadline=$(($(now_ms) + 3 * interval))
  before=$(ticks)
  while [ "$(ticks)" = "$before" ] && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.01; done
  answer_box VT Return
  case "$under" in
    question)
      close_board
      retry_until 5 box_open ヘタレ || fail "no retire question"
      ;;
    version)
      click_at "$x" "$y"
      retry_until 5 box_open バージョン情報 || fail "no version box"
      ;;
    *) fail "unknown box to leave open: $under" ;;
  esac
  note "$under box open when the ending starts"
}

# The topmost desktop first (D lies above C, C above B, B above A), so the label pressed is
# never under another desktop.
for label in Label4 Label3 Label2 Label1; do
  for n in 1 2 3; do
    hit "$label"
    note "$label hit $n"
    if [ "$label$n" != Label13 ]; then
      answer_game_box "after hit $n on $label"
    elif [ -n "$under" ]; then
      leave_open_under_the_ending
    else
      # The next tick may already begin the ending, which hides the board.
      expect_top_band off "under a box"
      answer_box VT Return
    fi
  done
done
park_pointer

# The ending: the board leaves the screen for ten seconds, then returns under a new title.
retry_until 5 board_gone || fail "the board did not leave the screen for the ending"
note "ending: board hidden"
retry_until 20 board_shown 'Nembrolix SS' || fail "the board did not come back as 'Nembrolix SS' after the ending's pause"
answer_box 良い子の皆様へ Return
answer_box VT Return  # the tally, "1 勝 0 敗です" or "2 勝 0 敗です"
if [ -n "$under" ]; then
  # A winning streak of 1 has no message; the box left open is gone with the game, which ends at once.
  expect_exit 2 0
  if box_open ヘタレ || box_open バージョン情報; then fail "the $under box was never closed"; fi
  expect_record 1 0 1 0 1
else
  answer_box VT Return  # "2 連勝中です"
  expect_exit 15 0
  expect_record 2 0 2 0 2
fi
echo "PASS: won game${under:+ with the $under box open under the ending} on $DESKTOP"
