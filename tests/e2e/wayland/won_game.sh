#!/bin/bash
# A whole won game on Wayland: the split, twelve hits answered in boxes above the board, the ending, the tally and the saved record.
source "$(dirname "$0")/lib.sh"
INTERVAL=500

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
for label in Label4 Label3 Label2 Label1; do
  for n in 1 2 3; do
    hit "$label"
    note "$label hit $n"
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
expect_exit 10 0
expect_record 1 0 1 0 1
echo "PASS: won game"
