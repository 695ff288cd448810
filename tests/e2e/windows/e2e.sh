#!/usr/bin/env bash
# Plays the real Windows game under Wine on a private X display, answering its boxes with
# xdotool, and checks what a player sees and what the registry keeps. With a DPI other than
# 96 the system's scale is that DPI / 96 on a 1536 x 1152 screen.
# Usage: e2e.sh won|retired|bad_record|second_copy|photograph|scaled path/to/vortrane.exe [DPI]
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"

scenario=${1:?usage: e2e.sh SCENARIO vortrane.exe [DPI]}
exe=${2:?usage: e2e.sh SCENARIO vortrane.exe [DPI]}
dpi=${3:-96}
[[ -f $exe ]] || vt_fail "no game at $exe"
vt_require_tools wine wineserver Xvfb xdotool import convert compare display flock iconv
vt_environment

readonly record='HKCU\Software\Telquarin\QX-Nembrolix\Vortrane'
readonly title='QX-Nembrolix Vortrane'
readonly warning="$title - Warning!"

work=$(mktemp -d "${TMPDIR:-/tmp}/vortrane-e2e-$scenario.XXXXXX")
game_pids=()
cleanup() {
  local status=$?
  if ((status != 0)) && [[ -n ${DISPLAY:-} ]]; then
    # What the screen showed when the test failed, and what the game said.
    vt_screenshot "$PWD/wine-$scenario-failure.png" || true
    vt_log "screen at failure: $PWD/wine-$scenario-failure.png"
    cat "$work"/game*.log 2>/dev/null | tr -d '\r' | tail -n 20 >&2 || true
  fi
  local pid
  for pid in "${game_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  vt_stop_server
  vt_stop_display
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# The screen in device pixels, and in the game's units (logical pixels: device x 96 / DPI).
screen_width=1024 screen_height=768
((dpi == 96)) || screen_width=1536 screen_height=1152
game_width=$((screen_width * 96 / dpi)) game_height=$((screen_height * 96 / dpi))
# Device pixels of a length in the game's units, rounded as the game rounds them.
device() { echo $((($1 * dpi * 2 + 96) / 192)); }
# The board is as wide as the screen; every box is narrower.
((dpi == 96)) || DT_WIDEST_BOX=$((screen_width - 1))

vt_new_prefix "$work/prefix" "$dpi"
vt_start_display "${screen_width}x${screen_height}x24"
# A desktop with shapes and a gradient but none of the Click labels' pure colours.
convert -size 1024x768 gradient:'#2a4f6f'-'#6f4f2a' \
  -fill '#d8d4c0' -draw 'rectangle 40,40 300,220' -fill '#303840' -draw 'rectangle 40,40 300,60' \
  -fill '#b05050' -draw 'circle 700,400 760,460' -fill '#e0e0e0' -draw 'rectangle 420,620 600,660' \
  "$work/desktop.png"
((dpi == 96)) || mogrify -resize "${screen_width}x${screen_height}!" "$work/desktop.png"
display -window root "$work/desktop.png" >/dev/null 2>&1 || true
vt_warm_prefix
vt_screenshot "$work/desktop-shot.png"
# A plain black screen would let a black picture pass for the photograph.
colours=$(convert "$work/desktop-shot.png" -format '%k' info: 2>/dev/null || echo 0)
((colours > 100)) || vt_fail "the test desktop did not appear on the display ($colours colours)"

# --- Helpers ------------------------------------------------------------------------------

# Starts a copy of the game; its process id is appended to game_pids.
start_game() {
  local log=$work/game${#game_pids[@]}.log
  "$VT_WINE" "$exe" "$@" </dev/null >"$log" 2>&1 &
  game_pids+=($!)
  vt_log "started the game ($*), pid $!"
}

# Waits up to $2 seconds for process $1 to end; its exit status must be 0.
wait_exit() {
  dt_wait_exit "$1" "${2:-15}" || vt_fail "the game (pid $1) did not end within ${2:-15}s"
  ((DT_EXIT == 0)) || vt_fail "the game ended with status $DT_EXIT, not 0"
}

reg_add_dword() {
  timeout 30 "$VT_WINE" reg add "$record" /v "$1" /t REG_DWORD /d "$2" /f >/dev/null 2>&1 ||
    vt_fail "could not seed $1"
}

# Checks the record holds exactly these five REG_DWORD values: Kachi Make Rensho Renpai Chimidoro.
expect_record() {
  local names=(Kachi Make Rensho Renpai Chimidoro) values=("$@") output i line
  output=$(timeout 30 "$VT_WINE" reg query "$record" 2>/dev/null | tr -d '\r') ||
    vt_fail "the record's key is missing"
  for i in "${!names[@]}"; do
    line=$(grep -E "^\s+${names[$i]}\s" <<<"$output" || true)
    [[ $line =~ REG_DWORD[[:space:]]+0x([0-9a-fA-F]+) ]] ||
      vt_fail "${names[$i]} is not a REG_DWORD: ${line:-absent}"
    ((16#${BASH_REMATCH[1]} == ${values[$i]})) ||
      vt_fail "${names[$i]} is $((16#${BASH_REMATCH[1]})), expected ${values[$i]}"
  done
  vt_log "record: ${values[*]}"
}

expect_no_record() {
  if timeout 30 "$VT_WINE" reg query "$record" >/dev/null 2>&1; then
    vt_fail "a record was saved, though the game was not closed"
  fi
}

# The bounding box (WxH+X+Y) of the pixels of colour $2 in the screenshot $1, outside the
# menu in the top-left corner (its red text and lime highlight look like Click labels).
colour_outside_menu() {
  convert "$1" -fill black -draw "rectangle 0,0 $(($(device 100) - 1)),$(($(device 60) - 1))" \
    -fill black +opaque "$2" -format '%@' info: 2>/dev/null || true
}

# Where the Click labels are: one "x y" per line for each label colour found on the screen,
# outside the menu. One pass over the screenshot, in the game's units (sampled down on a scaled
# screen), so that a poll keeps up with labels that move every second.
find_click_labels() {
  local shot=$work/play.png colour geometry sampling=() passes=()
  vt_screenshot "$shot" || return 0
  ((dpi == 96)) || sampling=(-sample "${game_width}x${game_height}!")
  for colour in '#00FFFF' '#FFFF00' '#00FF00' '#FF0000'; do
    passes+=('(' +clone -fill black +opaque "$colour" -format '%@\n' -write info:- +delete ')')
  done
  convert "$shot" "${sampling[@]}" -fill black -draw 'rectangle 0,0 99,59' "${passes[@]}" null: 2>/dev/null |
    while read -r geometry; do
      if [[ $geometry =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] > 3)); then
        echo "$(device $((BASH_REMATCH[3] + BASH_REMATCH[1] / 2))) $(device $((BASH_REMATCH[4] + BASH_REMATCH[2] / 2)))"
      fi
    done
}

first_click_label() {
  local found
  found=$(find_click_labels)
  head -n1 <<<"$found"
}
# Sets board_window to the first window of the game's title as wide as the screen.
find_board_window() {
  local id
  board_window=""
  for id in $(dt_find_windows "$(vt_caption_regex "$title")"); do
    if xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -qx "WIDTH=$screen_width"; then
      board_window=$id
      return 0
    fi
  done
  return 1
}
answer_open() { [ -n "$(dt_find_boxes '^VT$')" ]; }

# Hits Click labels until $1 hits have been answered; a click that a move beat to the label
# brings no box and is tried again.
hit_labels() {
  local wanted=$1 hits=0 deadline=$((SECONDS + 150))
  while ((hits < wanted)); do
    dt_click_until $((deadline - SECONDS)) dt_click answer_open first_click_label ||
      vt_fail "only $hits of $wanted hits within the time"
    hits=$((hits + 1))
    vt_answer_box VT Return 5
  done
}

# Waits for the screen to show exactly the desktop, as it did before the game started.
wait_for_bare_desktop() {
  local deadline=$((SECONDS + ${1:-15})) shot=$work/bare.png
  while ((SECONDS < deadline)); do
    vt_screenshot "$shot"
    [[ $(compare -metric AE "$shot" "$work/desktop-shot.png" null: 2>&1) == 0 ]] && return 0
    sleep 0.3
  done
  return 1
}

# Waits for the board to show the photograph above its Click bar (with nothing moving), in
# $work/board.png, and checks that picture is the desktop pixel for pixel: the device pixels
# behind the game's area, the screen's width by its height less the bar's 17.
expect_photograph() {
  local top=$work/desktop-top.png deadline differing area
  area=$(device "$game_width")x$(device $((game_height - 17)))+0+0
  convert "$work/desktop-shot.png" -crop "$area" +repage "$top"
  deadline=$((SECONDS + 20))
  while :; do
    ((SECONDS < deadline)) || vt_fail "the board never showed the desktop above its bar"
    vt_screenshot "$work/board.png"
    # The bar covers the bottom rows: the board is up once they differ from the desktop.
    if [[ $(compare -metric AE "$work/board.png" "$work/desktop-shot.png" null: 2>&1) != 0 ]]; then
      sleep 0.5
      vt_screenshot "$work/board.png"
      break
    fi
    sleep 0.3
  done
  convert "$work/board.png" -crop "$area" +repage "$work/board-top.png"
  differing=$(compare -metric AE "$work/board-top.png" "$top" null: 2>&1 || true)
  [[ $differing == 0 ]] || {
    cp "$work/board.png" "$PWD/wine-$scenario-$dpi-board.png"
    vt_fail "the photograph differs from the desktop in $differing of the $area pixels"
  }
  vt_log "the photograph equals the desktop pixel for pixel ($area)"
}

# The colours down the screenshot $1's column $2 from row $3 to the bottom, as runs:
# one "colour count" per line.
column_runs() {
  convert "$1" -crop "1x$((screen_height - $3))+$2+$3" +repage -depth 8 txt:- |
    awk 'NR > 1 { print $3 }' | uniq -c | awk '{ print $2, $1 }'
}

# The bar under the photograph: 17 units high from the photograph's last row to the bottom of
# the screen, its raised edge one unit wide.
expect_bar() {
  local top edge height runs
  top=$(device $((game_height - 17)))
  edge=$(device 1)
  height=$(device 17)
  mapfile -t runs < <(column_runs "$work/board.png" $((screen_width / 2)) "$top")
  vt_log "the bar down its middle: ${runs[*]}"
  ((${#runs[@]} == 3)) || vt_fail "the bar is not its light edge, its face and its shadow: ${runs[*]}"
  [[ ${runs[0]##* } == "$edge" ]] || vt_fail "the bar's light edge is ${runs[0]##* } rows, not $edge"
  [[ ${runs[1]##* } == $((height - 2 * edge)) ]] ||
    vt_fail "the bar's face is ${runs[1]##* } rows, not $((height - 2 * edge))"
}

# After the split: the menu's three labels and the topmost desktop's Click label at the
# screen's scale, the menu's text drawn larger than the layout's 12-pixel line. Desktops that
# pass over the menu hide part of it, so this waits for a moment when none does.
expect_labels_at_scale() {
  local shot=$work/labels.png deadline menu click label ink heights=()
  local expected_menu expected_click
  expected_menu="$(device 81)x$(($(device 40) + $(device 12) - $(device 8)))+$(device 8)+$(device 8)"
  expected_click="$(device 26)x$(device 12)"
  deadline=$((SECONDS + 20))
  while :; do
    ((SECONDS < deadline)) ||
      vt_fail "menu labels $menu, not $expected_menu; top Click label $click, not $expected_click+X+Y"
    vt_screenshot "$shot"
    menu=$(convert "$shot" -crop "$(device 100)x$(device 60)+0+0" +repage -fill black \
      +opaque '#808080' -format '%@' info: 2>/dev/null || true)
    click=$(colour_outside_menu "$shot" '#FF0000')
    [[ $menu == "$expected_menu" && ${click%%+*} == "$expected_click" ]] && break
    sleep 0.2
  done
  vt_log "menu labels $menu, top Click label $click"
  for label in 0 1 2; do
    ink=$(convert "$shot" -crop "$(device 81)x$(device 12)+$(device 8)+$(device $((8 + 16 * label)))" \
      +repage -fuzz 25% -fill black +opaque '#FF0000' -format '%@' info: 2>/dev/null || true)
    [[ $ink =~ ^[0-9]+x([0-9]+)\+ ]] || vt_fail "no text on menu label $((label + 1))"
    ((BASH_REMATCH[1] > 12)) ||
      vt_fail "menu label $((label + 1))'s text is ${BASH_REMATCH[1]} pixels high, not drawn at the scale"
    heights+=("${BASH_REMATCH[1]}")
  done
  vt_log "the menu's text is ${heights[*]} pixels high"
}

# --- Scenarios ----------------------------------------------------------------------------

case $scenario in
won)
  # A win after a win: the tally, the streak, and the record's five values.
  reg_add_dword Kachi 1
  reg_add_dword Make 0
  reg_add_dword Rensho 1
  reg_add_dword Renpai 0
  start_game -Tovik 1000
  vt_answer_box "$warning" Return 30
  vt_answer_box VT Return 30  # the split: "Active化完了！"
  hit_labels 12
  # The ending: ten seconds of the real desktop, then the closing warning.
  wait_for_bare_desktop 15 || vt_fail "the board did not leave the desktop bare in the ending"
  vt_log "the ending shows the bare desktop"
  vt_answer_box "良い子の皆様へ" Return 30
  vt_answer_box VT Return 10  # "2 勝 0 敗です"
  vt_answer_box VT Return 10  # "2 連勝中です"
  wait_exit "${game_pids[0]}" 15
  expect_record 2 0 2 0 2
  ;;

retired)
  # First run; the system's close command asks and "No" keeps the game; the retire label
  # asks again and "Yes" retires.
  start_game -Tovik 1000
  vt_answer_box "$warning" Return 30
  vt_answer_box VT Return 30
  xdotool key alt+F4
  vt_answer_box "ヘタレ" n 10
  sleep 1
  kill -0 "${game_pids[0]}" 2>/dev/null || vt_fail "answering no ended the game"
  expect_no_record
  xdotool mousemove "$(device 48)" "$(device 14)" click 1  # "リタイア"
  vt_answer_box "ヘタレ" y 10
  vt_answer_box VT Return 10  # "0 勝 1 敗です"
  wait_exit "${game_pids[0]}" 15
  expect_record 0 1 0 1 1
  ;;

bad_record)
  # A REG_SZ where a REG_DWORD belongs: the framework's error box, captioned with the title;
  # the board stays, and retiring writes all five values as REG_DWORD again.
  timeout 30 "$VT_WINE" reg add "$record" /v Kachi /t REG_SZ /d 1 /f >/dev/null 2>&1 ||
    vt_fail "could not seed the REG_SZ"
  start_game
  vt_answer_box "$title" Return 30
  sleep 1
  xdotool key alt+F4
  vt_answer_box "ヘタレ" y 10
  vt_answer_box VT Return 10  # "0 勝 1 敗です"
  wait_exit "${game_pids[0]}" 15
  expect_record 0 1 0 1 1
  ;;

second_copy)
  # A second copy stops at its box and leaves the first one running; once the first has
  # ended, a new copy starts normally.
  start_game
  vt_wait_window "$warning" 30 >/dev/null || vt_fail "the first copy did not start"
  start_game
  vt_answer_box "VT - mutex" Return 30
  wait_exit "${game_pids[1]}" 15
  vt_wait_window "$warning" 2 >/dev/null || vt_fail "the first copy's box went away"
  kill -0 "${game_pids[0]}" 2>/dev/null || vt_fail "the first copy ended"
  kill "${game_pids[0]}"
  wait "${game_pids[0]}" 2>/dev/null || true
  vt_wait_window_gone "$warning" 10 || vt_fail "the first copy's box stayed after it was killed"
  start_game
  vt_wait_window "$warning" 30 >/dev/null || vt_fail "a new copy did not start after the first ended"
  if vt_wait_window "VT - mutex" 2 >/dev/null; then vt_fail "the new copy was refused"; fi
  ;;

photograph)
  # With a zero interval nothing moves: the board shows the photograph above its Click bar,
  # and that picture must be the desktop pixel for pixel.
  start_game -Tovik 0
  vt_answer_box "$warning" Return 30
  expect_photograph
  ;;

scaled)
  # The board at the screen's scale: the photograph pixel for pixel over the device area, the
  # bar below it, the board's window named with the form's caption; after the split, the
  # labels at the scale.
  start_game -Tovik 0
  vt_answer_box "$warning" Return 30
  expect_photograph
  expect_bar
  # A window of that name as wide as the screen; asked again for a few seconds, as a search
  # can miss a window while the system is still settling its frame.
  dt_retry_until 5 find_board_window || true
  [[ -n $board_window ]] || vt_fail "no board window named \"$title\" covers the screen"
  kill "${game_pids[0]}"
  wait "${game_pids[0]}" 2>/dev/null || true
  start_game -Tovik 300
  vt_answer_box "$warning" Return 30
  vt_answer_box VT Return 30  # the split
  expect_labels_at_scale
  kill "${game_pids[1]}"
  ;;

*)
  vt_fail "unknown scenario $scenario"
  ;;
esac
vt_log "PASS: $scenario"
