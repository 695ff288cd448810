#!/bin/bash
# The photograph on Wayland: desktop A shows the desktop the game started on, pixel for pixel, with no trace of the start-up box, and no file is left behind.
# Usage: photograph.sh screencopy|kwin|portal [SCALE]   (the compositor's screen copy, KWin's
# own, or the desktop portal; on an output of that scale, where the photograph has the device
# pixels). DESKTOP names the desktop (lib.sh).
SCALE=${2:-1}
source "$(dirname "$0")/lib.sh"
way=${1:?screencopy, kwin or portal}

start_desktop
if [ "$way" = portal ] && [ "$DESKTOP" = sway ]; then
  start_bus
  start_portal
fi
PHOTOGRAPH_WAYS=$way
# Files anywhere the game or the portal could write, before the game starts.
touch "$WORK/before"
# An interval of 0 never ticks, so desktop A stays at full size over the board.
start_to_board -Tovik 0
note "board shown, photograph by $way"

# Another desktop from now on: a match can only come from the game's own picture.
make_pattern "$WORK/other.png" 2
show_desktop "$WORK/other.png"

bar=17
height=$((SCREEN_H - bar))
convert "$WORK/desktop.png" -crop "$((SCREEN_W * SCALE))x$((height * SCALE))+0+0" +repage -depth 8 "$WORK/expected.ppm"
matches() {
  capture "$WORK/shown.ppm" 0 0 "$SCREEN_W" "$height"
  [ "$(differing_pixels "$WORK/shown.ppm" "$WORK/expected.ppm")" = 0 ]
}
if ! retry_until 5 matches; then
  fail "$(differing_pixels "$WORK/shown.ppm" "$WORK/expected.ppm") pixels of the top-left ${SCREEN_W}x${height} (scale $SCALE) differ from the desktop at start-up"
fi
# The Click bar covers the bottom rows: they show neither desktop.
capture "$WORK/bar.ppm" 0 "$height" "$SCREEN_W" "$bar"
convert "$WORK/desktop.png" -crop "$((SCREEN_W * SCALE))x$((bar * SCALE))+0+$((height * SCALE))" +repage -depth 8 "$WORK/desktop_bar.ppm"
[ "$(differing_pixels "$WORK/bar.ppm" "$WORK/desktop_bar.ppm")" != 0 ] || fail "the bottom $bar rows show the desktop instead of the Click bar"
board_shown 'QX-Nembrolix Vortrane' || fail "the board left full screen"
if [ "$DESKTOP" = sway ]; then
  # The compositor knows the game by the name of its menu entry.
  app_id=$(tree | jq -r '.. | objects | select(.name? == "QX-Nembrolix Vortrane" and .pid? != null) | .app_id')
  [ "$app_id" = vortrane ] || fail "the board's application id is '$app_id', not the menu entry's 'vortrane'"
fi
# No picture file stayed behind: not in the test's folders, not where the portal's backends write.
left=$(find "$WORK/home" "$WORK/data" "$WORK/runtime" "$WORK/config" -newer "$WORK/before" -type f \
  \( -iname '*.png' -o -iname '*.ppm' -o -iname '*.jpg' \) 2>/dev/null || true)
[ -z "$left" ] || fail "picture files left behind: $left"
if [ "$way" = portal ] && [ /tmp/out.png -nt "$WORK/before" ]; then fail "the portal's /tmp/out.png was left behind"; fi
echo "PASS: photograph by $way at scale $SCALE on $DESKTOP"
