#!/bin/bash
# The labels at the screen's scale under Wine: after the split, the menu's three labels and the topmost desktop's Click label take their size times the scale, the menu's text drawn larger than the layout's 12-pixel line.
# Usage: DESKTOP=wine labels_at_scale.sh DPI   (144 or 192: a system scale of DPI / 96)
source "$(dirname "$0")/../scenarios/words.sh"

start_desktop "${1:?the DPI}"
start_to_board -Tovik 300
answer_box VT Return  # the split shows the menu labels

# The bounding box (WxH+X+Y) of the pixels of colour $2 in the screenshot $1, outside the
# menu in the top-left corner (its red text and lime highlight look like Click labels).
colour_outside_menu() {
  convert "$1" -fill black -draw "rectangle 0,0 $(($(device 100) - 1)),$(($(device 60) - 1))" \
    -fill black +opaque "$2" -format '%@' info: 2>/dev/null || true
}

# Desktops that pass over the menu hide part of it, so this waits for a moment when none does.
shot=$WORK/labels.png
expected_menu="$(device 81)x$(($(device 40) + $(device 12) - $(device 8)))+$(device 8)+$(device 8)"
expected_click="$(device 26)x$(device 12)"
menu="" click=""
deadline=$((SECONDS + 20))
while :; do
  ((SECONDS < deadline)) ||
    fail "menu labels $menu, not $expected_menu; top Click label $click, not $expected_click+X+Y"
  vt_screenshot "$shot"
  menu=$(convert "$shot" -crop "$(device 100)x$(device 60)+0+0" +repage -fill black \
    +opaque '#808080' -format '%@' info: 2>/dev/null || true)
  click=$(colour_outside_menu "$shot" '#FF0000')
  [[ $menu == "$expected_menu" && ${click%%+*} == "$expected_click" ]] && break
  sleep 0.2
done
vt_log "menu labels $menu, top Click label $click"
heights=()
for label in 0 1 2; do
  ink=$(convert "$shot" -crop "$(device 81)x$(device 12)+$(device 8)+$(device $((8 + 16 * label)))" \
    +repage -fuzz 25% -fill black +opaque '#FF0000' -format '%@' info: 2>/dev/null || true)
  [[ $ink =~ ^[0-9]+x([0-9]+)\+ ]] || fail "no text on menu label $((label + 1))"
  ((BASH_REMATCH[1] > 12)) ||
    fail "menu label $((label + 1))'s text is ${BASH_REMATCH[1]} pixels high, not drawn at the scale"
  heights+=("${BASH_REMATCH[1]}")
done
vt_log "the menu's text is ${heights[*]} pixels high"
echo "PASS: the labels at a DPI of $1"
