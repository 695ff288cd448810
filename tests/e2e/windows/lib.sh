# The scenarios' words under Wine: the Windows game in a fresh prefix on a private X display, driven with xdotool.
#
# Sourced by ../scenarios/words.sh when DESKTOP=wine (see there for what each word means); the
# prefix and its display are wine-lib.sh's. The game's controls are no X windows and the game
# tells nothing on its output, so what the player sees is read from the screen: boxes by their
# exact caption, the Click labels by their colours, the menu labels where the layout puts them.
# Every wait has a deadline; on exit everything started here is stopped and the folder removed.
# shellcheck shell=bash
# The words (../scenarios/words.sh) read what this sets, and set what it reads:
# shellcheck disable=SC2034,SC2153

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine-lib.sh"

EXE=${VORTRANE_BINARY:-}
vt_require_tools wine wineserver Xvfb xdotool import convert compare display flock iconv
vt_environment

readonly RECORD_KEY='HKCU\Software\Telquarin\QX-Nembrolix\Vortrane'
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortrane-e2e.XXXXXX")
PLAY_INTERVAL=1000  # a screenshot a look: the labels must stay put a little longer
ANSWER_WAIT=30      # Wine's first window takes its time
TOP_BAND=unseen     # Wine keeps the topmost band to itself: the X server sees no state of it
COPY_BOX=answered
DPI=96

cleanup() {
  local status=$? pid
  if ((status != 0 && status != SKIP)); then
    for pid in "${!COPY_LOG[@]}"; do
      [ -s "${COPY_LOG[$pid]}" ] && { echo "--- output of the game ($pid, last lines) ---"; tr -d '\r' <"${COPY_LOG[$pid]}" | tail -n 20; }
    done
  fi
  for pid in "${!COPY_LOG[@]}"; do kill "$pid" 2>/dev/null || true; done
  vt_stop_server
  vt_stop_display
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT

dt_save_screen() { vt_screenshot "$1"; }

# start_desktop [VARIANT]: a fresh prefix and display. VARIANT:
#   144, 192          a system DPI other than 96: a scale of DPI / 96 on a 1536 x 1152 screen
#   suite, suite-DPI  for the programs of run_here, which bring their own windows: no picture
#   copies            nothing more: Windows has one way in for a second copy
# The desktop picture is the screen as shot once it shows.
start_desktop() {
  local suite=""
  DPI=${1:-96}
  [ "$DPI" != copies ] || DPI=96  # Windows has one way in for a second copy
  [ "${DPI#suite}" = "$DPI" ] || { suite=1 && DPI=${DPI#suite} && DPI=${DPI#-} && DPI=${DPI:-96}; }
  case "$DPI" in 96 | 144 | 192) ;; *) fail "no Wine desktop variant called $1" ;; esac
  # The screen in device pixels, and in the game's units (device x 96 / DPI).
  DEVICE_W=1024 DEVICE_H=768
  ((DPI == 96)) || DEVICE_W=1536 DEVICE_H=1152
  SCREEN_W=$((DEVICE_W * 96 / DPI)) SCREEN_H=$((DEVICE_H * 96 / DPI))
  # The board is as wide as the screen; every box is narrower.
  ((DPI == 96)) || DT_WIDEST_BOX=$((DEVICE_W - 1))
  vt_new_prefix "$WORK/prefix" "$DPI"
  vt_start_display "${DEVICE_W}x${DEVICE_H}x24"
  if [ -n "$suite" ]; then
    vt_warm_prefix
    return 0
  fi
  make_desktop_picture "$WORK/desktop.png" 1
  show_desktop "$WORK/desktop.png"
  vt_warm_prefix
  DESKTOP_PICTURE=$WORK/desktop-shot.png
  vt_screenshot "$DESKTOP_PICTURE"
  # A plain black screen would let a black picture pass for the photograph.
  local colours
  colours=$(convert "$DESKTOP_PICTURE" -format '%k' info: 2>/dev/null || echo 0)
  ((colours > 100)) || fail "the test desktop did not appear on the display ($colours colours)"
}

# make_desktop_picture FILE SEED: shapes on a gradient, none of them in the Click labels' pure
# colours, which the hands look for.
make_desktop_picture() {
  local shift=$((($2 - 1) * 40))
  convert -size 1024x768 gradient:'#2a4f6f'-'#6f4f2a' \
    -fill '#d8d4c0' -draw "rectangle $((40 + shift)),40 300,220" -fill '#303840' -draw "rectangle $((40 + shift)),40 300,60" \
    -fill '#b05050' -draw "circle $((700 - shift)),400 760,460" -fill '#e0e0e0' -draw 'rectangle 420,620 600,660' "$1"
  ((DPI == 96)) || mogrify -resize "${DEVICE_W}x${DEVICE_H}!" "$1"
}

show_desktop() { display -window root "$1" >/dev/null 2>&1 || true; }

shoot_screen() { vt_screenshot "$1" || fail "could not read the screen"; }

# device UNITS: device pixels of a length in the game's units, rounded as the game rounds them.
device() { echo $((($1 * DPI * 2 + 96) / 192)); }

launch_game() {
  local log=$1
  shift
  [[ -f $EXE ]] || fail "no game at '$EXE' (VORTRANE_BINARY)"
  "$VT_WINE" "$EXE" "$@" </dev/null >"$log" 2>&1 &
  GAME_PID=$!
  vt_log "started the game ($*), pid $!"
}

# ---- Boxes and the board -------------------------------------------------------------------

box_open() { [ -n "$(dt_find_boxes "$(dt_caption_regex "$1")")" ]; }

answer_box() { vt_answer_box "$1" "$2" "${3:-$ANSWER_WAIT}"; }

board_prepared() { :; }

# board_named NAME: a window of that name (any, when not given) as wide as the screen: the board,
# which carries the form's caption.
# shellcheck disable=SC2120  # named through retry_until
board_named() {
  local id pattern=.
  [ -z "${1:-}" ] || pattern=$(dt_caption_regex "$1")
  for id in $(dt_find_windows "$pattern"); do
    xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -qx "WIDTH=$DEVICE_W" && return 0
  done
  return 1
}

# board_shown TITLE: the board covers the screen, and the game's title, which Windows shows on the
# application's taskbar entry, is TITLE.
board_shown() { board_named && [ -n "$(dt_find_windows "$(dt_caption_regex "$1")")" ]; }

# board_gone: the screen shows exactly the desktop, as it did before the game started.
board_gone() {
  vt_screenshot "$WORK/bare.png"
  [[ $(compare -metric AE "$WORK/bare.png" "$DESKTOP_PICTURE" null: 2>&1) == 0 ]]
}

top_band() { :; }

# Wine takes the close command from the keyboard, for the window that has it: the board.
close_board() { xdotool key alt+F4; }

# ---- Labels --------------------------------------------------------------------------------

# label_at LABEL: a menu label where the layout puts it; a Click label where its colour shows,
# outside the menu in the top-left corner (whose red text and highlight look like Click labels),
# found in one screenshot sampled down to the game's units.
label_at() {
  local row colour geometry sampling=()
  case "$1" in
    Label5) row=0 ;;
    Label6) row=1 ;;
    Label7) row=2 ;;
    Label1) colour='#00FFFF' ;;
    Label2) colour='#FFFF00' ;;
    Label3) colour='#00FF00' ;;
    Label4) colour='#FF0000' ;;
    *) fail "no label called $1" ;;
  esac
  if [ -n "${row:-}" ]; then
    echo "$(device 48) $(device $((14 + 16 * row)))"
    return 0
  fi
  vt_screenshot "$WORK/play.png" || return 0
  ((DPI == 96)) || sampling=(-sample "${SCREEN_W}x${SCREEN_H}!")
  geometry=$(convert "$WORK/play.png" "${sampling[@]}" -fill black -draw 'rectangle 0,0 99,59' \
    -fill black +opaque "$colour" -format '%@' info: 2>/dev/null || true)
  if [[ $geometry =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] > 3)); then
    echo "$(device $((BASH_REMATCH[3] + BASH_REMATCH[1] / 2))) $(device $((BASH_REMATCH[4] + BASH_REMATCH[2] / 2)))"
  fi
}

click_at() { dt_click "$1" "$2"; }
point_at() { xdotool mousemove "$1" "$2"; }
park_pointer() { xdotool mousemove $((DEVICE_W - 1)) $((DEVICE_H - 1)); }

# wait_tick: nothing to wait for: a label is found in a screenshot, and a tick of a second leaves
# the click time to land.
wait_tick() { :; }

# ---- The record ----------------------------------------------------------------------------

reg_add() { # NAME TYPE DATA
  timeout 30 "$VT_WINE" reg add "$RECORD_KEY" /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1 || fail "could not seed $1"
}

seed_record() { # KACHI MAKE RENSHO RENPAI
  reg_add Kachi REG_DWORD "$1"
  reg_add Make REG_DWORD "$2"
  reg_add Rensho REG_DWORD "$3"
  reg_add Renpai REG_DWORD "$4"
  reg_add Chimidoro REG_DWORD $(($1 + $2))
}

seed_damaged_record() { reg_add Kachi REG_SZ 1; }

# expect_record KACHI MAKE RENSHO RENPAI CHIMIDORO: the record holds these five REG_DWORD values.
expect_record() {
  local names=(Kachi Make Rensho Renpai Chimidoro) values=("$@") output i line
  output=$(timeout 30 "$VT_WINE" reg query "$RECORD_KEY" 2>/dev/null | tr -d '\r') ||
    fail "the record's key is missing"
  for i in "${!names[@]}"; do
    line=$(grep -E "^\s+${names[$i]}\s" <<<"$output" || true)
    [[ $line =~ REG_DWORD[[:space:]]+0x([0-9a-fA-F]+) ]] ||
      fail "${names[$i]} is not a REG_DWORD: ${line:-absent}"
    ((16#${BASH_REMATCH[1]} == ${values[$i]})) ||
      fail "${names[$i]} is $((16#${BASH_REMATCH[1]})), expected ${values[$i]}"
  done
  vt_log "record: ${values[*]}"
}

expect_no_record() {
  if timeout 30 "$VT_WINE" reg query "$RECORD_KEY" >/dev/null 2>&1; then
    fail "a record was saved, though no game was counted"
  fi
}

# ---- The rest of the words -----------------------------------------------------------------

# photograph_checks: a window named after the form's caption covers the screen; the bar under
# the photograph is 17 units high to the bottom of the screen, its raised edge one unit wide.
# (Asked again for a few seconds, as a search can miss a window while the system is still
# settling its frame.)
photograph_checks() {
  retry_until 5 board_named "$TITLE" || fail "no board window named \"$TITLE\" covers the screen"
  local top edge height runs
  top=$(device $((SCREEN_H - 17)))
  edge=$(device 1)
  height=$(device 17)
  vt_screenshot "$WORK/board.png"
  mapfile -t runs < <(column_runs "$WORK/board.png" $((DEVICE_W / 2)) "$top")
  vt_log "the bar down its middle: ${runs[*]}"
  ((${#runs[@]} == 3)) || fail "the bar is not its light edge, its face and its shadow: ${runs[*]}"
  [[ ${runs[0]##* } == "$edge" ]] || fail "the bar's light edge is ${runs[0]##* } rows, not $edge"
  [[ ${runs[1]##* } == $((height - 2 * edge)) ]] ||
    fail "the bar's face is ${runs[1]##* } rows, not $((height - 2 * edge))"
}

# column_runs FILE X Y: the colours down column X from row Y to the bottom, as runs: one
# "colour count" per line.
column_runs() {
  convert "$1" -crop "1x$((DEVICE_H - $3))+$2+$3" +repage -depth 8 txt:- |
    awk 'NR > 1 { print $3 }' | uniq -c | awk '{ print $2, $1 }'
}

# run_here [NAME=VALUE...] PROGRAM ARGS...: a Windows test program in this prefix, on this
# display, with those variables. Its output goes through a file: a pipe could be held open by a
# process the program started.
run_here() {
  local variables=() status=0
  while [[ $1 == *=* ]]; do variables+=("$1") && shift; done
  timeout 120 env "${variables[@]}" "$VT_WINE" "$@" </dev/null >"$WORK/output" 2>&1 || status=$?
  tr -d '\r' <"$WORK/output"
  ((status != 124)) || vt_log "FAIL: $(basename "$1") did not end within 120 s"
  return "$status"
}

refuse_copies_elsewhere() { note "Windows has one way in: the session's named mutex"; }

pin_photograph_way() { :; } # one way only: the screen's device context

lacks() {
  case "$1" in
    ticks) echo "the Windows game tells nothing of its ticks, which this scenario times its last answer by" ;;
  esac
}
