#!/bin/bash
# A desktop that offers the game no way to photograph the screen: a clear message, exit code 1, the screen never covered, no game counted.
source "$(dirname "$0")/lib.sh"

start_desktop
# No screen copy asked for, and a session bus with neither KWin nor a desktop portal on it.
start_bus bare
PHOTOGRAPH_WAYS=kwin,portal
start_game -Tovik 0
answer_box 'QX-Nembrolix Vortrane - Warning!' Return
retry_until 15 box_open 'QX-Nembrolix Vortrane' || fail "no message that the screen cannot be photographed"
board_gone || fail "the board covers the screen: $(views .)"
! grep -q '^vortrane-control .* 1$' "$GAME_LOG" || fail "a control of the board was shown"
grep -q "could not photograph the screen" "$GAME_LOG" || fail "the reason is not on standard error"
answer_box 'QX-Nembrolix Vortrane' Return
expect_exit 10 1
[ ! -e "$RECORD" ] || fail "a game was counted: $(cat "$RECORD")"
echo "PASS: no way to photograph"
