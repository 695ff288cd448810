#!/bin/bash
# A whole won game on Wayland: the split, twelve hits answered in boxes above the board, the ending, the tally and the saved record.
# Usage: won_game.sh [question|version]: the last answer closed just after a tick, then the retire
# question (the compositor's close) or the version box opened, and left open: the ending comes
# beneath it, the win counts, and the box left open goes with the game.
source "$(dirname "$0")/lib.sh"
under=${1:-}
INTERVAL=500
if [ -n "$under" ]; then
  # A slow tick leaves the next one well away from the last answer; the game tells of each.
  INTERVAL=1000
  TRACE_TICKS=1
fi

start_desktop
start_to_board -Tovik "$INTERVAL"
answer_box VT Return  # the split: "Active..."
board_shown 'QX-Nembrolix Vortrane' || fail "the board left the screen after the split"

lines() { grep -c '^vortrane-control ' "$GAME_LOG" || true; }
# wait_tick: returns just after the desktops moved, so a click has a whole interval to land.
wait_tick() {
  local before deadline=$(($(now_ms) + 3 * INTERVAL))
  before=$(lines)
  while [ "$(lines)" = "$before" ] && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.02; done
}

after_tick() { wait_tick; control_at "$1"; }
answer_open() { box_open VT; }

# hit LABEL: presses LABEL until its answer opens.
hit() { dt_click_until 50 click_at answer_open after_tick "$1" || fail "no answer to pressing $1"; }

# The topmost desktop first (D lies above C, C above B, B above A), so the label pressed is
# never under another desktop.
ticks() { grep -c '^vortrane-tick ' "$GAME_LOG" || true; }

# leave_open_under_the_ending: answers the last hit's box just after a tick, then opens the box
# named by $under before the next one.
leave_open_under_the_ending() {
  local before deadline=$(($(now_ms) + 3 * INTERVAL)) closed x y
  before=$(ticks)
  while [ "$(ticks)" = "$before" ] && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.01; done
  closed=$(box_lines closed VT)
  key Return
  retry_until 5 box_closed_since VT "$closed" || fail "the last answer stayed open"
  case "$under" in
    question)
      swaymsg_ '[app_id="vortrane"] kill' >/dev/null
      retry_until 5 box_open ヘタレ || fail "no retire question"
      ;;
    version)
      read -r x y < <(control_at Label6)
      click_at "$x" "$y"
      retry_until 5 box_open バージョン情報 || fail "no version box"
      ;;
    *) fail "unknown box to leave open: $under" ;;
  esac
  note "$under box open when the ending starts"
}

for label in Label4 Label3 Label2 Label1; do
  for n in 1 2 3; do
    hit "$label"
    note "$label hit $n"
    if [ "$label$n" = Label13 ] && [ -n "$under" ]; then
      leave_open_under_the_ending
      continue
    fi
    answer_box VT Return
  done
done
park_pointer

# The ending: the board leaves the screen for ten seconds, then returns under a new title.
retry_until 5 board_gone || fail "the board did not leave the screen for the ending"
note "ending: board hidden"
retry_until 20 board_shown 'Nembrolix SS' || fail "the board did not come back as 'Nembrolix SS' after the ending's pause: $(views .)"
answer_box 良い子の皆様へ Return
answer_box VT Return  # the tally, "1 勝 0 敗です"; a winning streak of 1 has no message
if [ -n "$under" ]; then
  # The box left open is gone with the game, which ends at once.
  expect_exit 2 0
  if box_open ヘタレ || box_open バージョン情報; then fail "the $under box was never closed"; fi
else
  expect_exit 10 0
fi
expect_record 1 0 1 0 1
echo "PASS: won game${under:+ with the $under box open under the ending}"
