#!/bin/bash
# A whole won game: the split, twelve hits answered, the ending, the tally and the saved record, with the board on top except under a box.
# Usage: won_game.sh [question|version]: the last answer closed just after a tick, then the retire
# question (the window manager's close) or the version box opened, and left open: the ending
# comes beneath it, the win counts, and the box left open goes with the game.
source "$(dirname "$0")/lib.sh"
under=${1:-}
INTERVAL=500
if [ -n "$under" ]; then
  # A slow tick leaves the next one well away from the last answer; the game tells of each.
  INTERVAL=1000
  export VORTRANE_TRACE_TICKS=1
fi

start_desktop
start_to_board -Tovik "$INTERVAL"
note "board $BOARD"

# answer_game_box: a "VT" box is open; the board must be out of the top band under it and back after.
answer_game_box() {
  local box=$1
  expect_not_on_top "$BOARD" "under a box"
  press_in "$box" Return
  retry_until 5 not_viewable "$box" || fail "a VT box stayed open"
}

box=$(wait_window '^VT$' 20)  # the split: "Active..."
answer_game_box "$box"
expect_on_top "$BOARD" "after the split"

panels() { tree_of "$BOARD" | grep '^Panel' || true; }

# wait_tick: returns just after the desktops moved, so a click has a whole interval to land.
wait_tick() {
  local before deadline=$(($(now_ms) + 3 * INTERVAL))
  before=$(panels)
  while [ "$(panels)" = "$before" ] && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.02; done
}

after_tick() { wait_tick; label_at "$1"; }
answer_open() { window_open '^VT$'; }

# hit LABEL: presses LABEL until its answer opens; prints the answer box.
hit() {
  dt_click_until 50 dt_click answer_open after_tick "$1" || fail "no answer to pressing $1"
  find_window '^VT$' | tail -n1
}

# The topmost desktop first (D lies above C, C above B, B above A), so the label pressed is
# never under another desktop.
ticks() { grep -c '^vortrane-tick ' "$GAME_LOG" || true; }

# leave_open_under_the_ending BOX: answers the last hit's BOX just after a tick, then opens the
# box named by $under before the next one.
leave_open_under_the_ending() {
  local before deadline=$(($(now_ms) + 3 * INTERVAL)) x y
  before=$(ticks)
  while [ "$(ticks)" = "$before" ] && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.01; done
  press_in "$1" Return
  case "$under" in
    question) press_in "$BOARD" alt+F4 && wait_window '^ヘタレ$' 5 >/dev/null ;;
    version)
      read -r x y < <(label_at Label6)
      dt_click "$x" "$y" && wait_window '^バージョン情報$' 5 >/dev/null
      ;;
    *) fail "unknown box to leave open: $under" ;;
  esac
  note "$under box open when the ending starts"
}

for label in Label4 Label3 Label2 Label1; do
  for n in 1 2 3; do
    box=$(hit "$label")
    note "$label hit $n"
    if [ "$label$n" = Label13 ] && [ -n "$under" ]; then
      leave_open_under_the_ending "$box"
      continue
    fi
    answer_game_box "$box"
    # After the last hit the next tick may already have begun the ending, which hides the board.
    [ "$label$n" = Label13 ] || expect_on_top "$BOARD" "after hit $n on $label"
  done
done

# The ending: the board leaves the screen for ten seconds, then returns under a new title.
retry_until 5 not_viewable "$BOARD" || fail "the board did not leave the screen for the ending"
[ -z "$(find_window '^QX-Nembrolix Vortrane$')" ] || fail "a window of the game stayed on screen during the ending"
note "ending: board hidden"
retry_until 20 viewable "$BOARD" || fail "the board did not come back after the ending's pause"
[ "$(window_title "$BOARD")" = "Nembrolix SS" ] || fail "title after the pause: '$(window_title "$BOARD")'"
answer_box '^良い子の皆様へ$' Return
answer_box '^VT$' Return  # the tally, "1 勝 0 敗です"; a winning streak of 1 has no message
if [ -n "$under" ]; then
  # The box left open is gone with the game, which ends at once.
  expect_exit 2 0
  [ -z "$(find_window '^(ヘタレ|バージョン情報)$')" ] || fail "the $under box stayed on the screen"
else
  expect_exit 10 0
fi
expect_record 1 0 1 0 1
echo "PASS: won game${under:+ with the $under box open under the ending}"
