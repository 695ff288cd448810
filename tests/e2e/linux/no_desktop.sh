#!/bin/bash
# Without a desktop the game says why and stops with exit code 1, before covering anything; a Wayland session it cannot reach is not taken for an X11 one.
# Usage: DESKTOP=x11 no_desktop.sh
source "$(dirname "$0")/../scenarios/words.sh"

code=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$GAME" 2>&1) || code=$?
[ "$code" = 1 ] || fail "without a display: exit code $code"
grep -q "needs a desktop" <<<"$out" || fail "without a display the game said: $out"

# WAYLAND_DISPLAY names a compositor that is not there, while an X server is: the game would
# not see the Wayland desktop from X11, so it says it cannot open the Wayland display.
start_desktop
WAYLAND_DISPLAY=wayland-vortrane-absent XDG_SESSION_TYPE=wayland start_game
expect_exit 10 1
[ -z "$(xdotool search --name '^Panel1$' 2>/dev/null)" ] || fail "the board was made on X11 in a Wayland session"
expect_said "cannot open the Wayland display"
echo "PASS: refuses to run without a desktop it can photograph"
