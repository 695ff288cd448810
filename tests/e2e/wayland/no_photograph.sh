#!/bin/bash
# A desktop that offers the game no way to photograph the screen: a clear message at once, exit code 1, the screen never covered, no game counted.
# DESKTOP=sway: no screen copy asked for and a session bus with neither KWin nor a desktop portal
# on it. DESKTOP=weston: the desktop portal is there, but no backend of it takes screenshots on
# weston, where it would never answer.
# Usage: DESKTOP=sway|weston no_photograph.sh [en|ja]   (ja: the player's locale is Japanese, and so is the message)
[ "${1:-}" != ja ] || GAME_LOCALE=ja_JP.UTF-8
source "$(dirname "$0")/../scenarios/words.sh"

start_desktop
if [ "$DESKTOP" = sway ]; then
  start_bus bare
  PHOTOGRAPH_WAYS=kwin,portal
fi
start_game -Tovik 0
answer_box "$WARNING" Return
answered=$(now_ms)
# The answer is known before anything is asked: the message comes at once, not after the 30 s a
# desktop is given to answer (how long it took is reported, not judged: timing is the
# benchmark's business).
retry_until 10 box_open "$TITLE" || fail "no message that the screen cannot be photographed"
took=$(($(now_ms) - answered))
board_gone || fail "the board covers the screen"
! grep -q '^vortrane-control .* 1$' "$GAME_LOG" || fail "a control of the board was shown"
if [ "${1:-}" = ja ]; then
  grep -q "画面を撮影できませんでした" "$GAME_LOG" || fail "the reason is not on standard error in Japanese"
else
  grep -q "could not photograph the screen" "$GAME_LOG" || fail "the reason is not on standard error"
fi
! grep -q GNOME "$GAME_LOG" || fail "the message talks about GNOME on $DESKTOP"
answer_box "$TITLE" Return
expect_exit 10 1
expect_no_record
echo "PASS: no way to photograph on $DESKTOP, said within $took ms"
