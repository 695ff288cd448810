#!/usr/bin/env bash
# The benchmark's measuring half: builds the game and its helpers, measures the game beside xscreensaver's screen hacks on Xvfb with openbox and, on each display server, beside a reference client doing the same moves, and writes every raw figure to a file for bench/report.sh.
#
# Usage: bench/measure.sh FIGURES_FILE
#   BENCH_RUNS=3                      runs per figure (the report shows the median)
#   BENCH_SIZES="1920x1080 3840x2160" screens to measure on
#   BENCH_SECONDS=20                  length of each CPU window
#   BENCH_GAME=path/to/vortrane       measure another build of the game (default: build/bench-qt)
#   BENCH_WINDOWS=0                   leave out the Windows figures
#   BENCH_WAYLAND=0                   leave out the Wayland figures (headless sway)
#   BENCH_X11=0                       leave out the X11 and Windows figures (Xvfb)
#   BENCH_KEEP=dir                    keep every run's raw output there
# The file holds one figure a line, "KEY<tab>VALUE", a key once per run; the lines of
# Google Benchmark's output and what the report says of the machine are figures too. Every
# figure comes from the operating system's accounting (/proc) or from the X server's view of
# the windows; nothing is judged here. Each wait is bounded, and everything started here is
# stopped on exit.
# The reference clients (bench/floor_*.cpp) do the play phase's moves at each server's floor: a
# black full-screen window and four desktops an eighth of the screen, moved once per 50 ms
# tick. Each run of the game is followed by one of the client on the same kind of screen, so
# the two alternate through the run and share its load.
# The Wayland runs source their harness in a subshell of their own: what it sets stays there.
# shellcheck disable=SC2030,SC2031
set -euo pipefail
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$root/tests/e2e/desktop.sh"
FIGURES=${1:?usage: bench/measure.sh FIGURES_FILE}
: >"$FIGURES"
RUNS=${BENCH_RUNS:-3}
SIZES=${BENCH_SIZES:-1920x1080 3840x2160}
SECONDS_CPU=${BENCH_SECONDS:-20}
WITH_WINDOWS=${BENCH_WINDOWS:-1}
WITH_WAYLAND=${BENCH_WAYLAND:-1}
WITH_X11=${BENCH_X11:-1}
HACKS=(slidescreen decayscreen)
HACK_DIR=/usr/libexec/xscreensaver
WARNING_CAPTION='QX-Nembrolix Vortrane - Warning!'
BOARD_TITLE='QX-Nembrolix Vortrane'
CLK_TCK=$(getconf CLK_TCK)
started_at=$(date +%s)

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# ---- Packages and builds -----------------------------------------------------------------

"$root/scripts/install-deps" build game e2e bench
[[ $WITH_WAYLAND != 1 ]] || "$root/scripts/install-deps" wayland
log "building (Release, 2 jobs): build/bench, build/bench-qt"
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DVORTRANE_QT=OFF \
  -DVORTRANE_TESTS=OFF -DVORTRANE_BENCH=ON >/dev/null
cmake --build "$root/build/bench" -j2 --target core_bench >/dev/null
cmake -S "$root" -B "$root/build/bench-qt" -DCMAKE_BUILD_TYPE=Release -DVORTRANE_QT=ON \
  -DVORTRANE_TESTS=OFF -DVORTRANE_BENCH=ON >/dev/null
cmake --build "$root/build/bench-qt" -j2 --target vortrane empty_window probe floor_x11 floor_wayland >/dev/null
GAME=${BENCH_GAME:-$root/build/bench-qt/vortrane}
EMPTY=$root/build/bench-qt/bench/empty_window
PROBE=$root/build/bench-qt/bench/probe
FLOOR_X11=$root/build/bench-qt/bench/floor_x11
FLOOR_WAYLAND=$root/build/bench-qt/bench/floor_wayland

# ---- Processes of our own, and cleaning up ----------------------------------------------

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vortrane-bench.XXXXXX")
chmod 700 "$WORK"
started=()     # every process started here, stopped on exit
WINE_PREFIX_DIR=""

cleanup() {
  local status=$? pid
  for pid in "${started[@]}"; do dt_stop_pid "$pid"; done
  if [[ -n $WINE_PREFIX_DIR && -d $WINE_PREFIX_DIR ]]; then
    WINEPREFIX=$WINE_PREFIX_DIR timeout 10 wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [[ -n ${BENCH_KEEP:-} ]] && mkdir -p "$BENCH_KEEP"; then cp -a "$WORK"/. "$BENCH_KEEP"/ 2>/dev/null || true; fi
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ns() { date +%s%N; }

# Time a process has run on a CPU, in ns: the sum over its threads of the scheduler's own
# account (/proc/PID/task/TID/schedstat, first field), exact where utime + stime count whole
# clock ticks (10 ms, a tenth of what a 10 s window holds at 1 %). Without schedstat (a kernel
# built without it): utime + stime of /proc/PID/stat, in ns.
cpu_ns() {
  local sum
  if sum=$(cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {if (NR) printf "%.0f", s; else exit 1}'); then
    echo "$sum"
  else
    sed 's/^.*) //' "/proc/$1/stat" | awk -v hz="$CLK_TCK" '{printf "%.0f", ($12 + $13) * 1e9 / hz}'
  fi
}

peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# record KEY VALUE: one figure of one run; `latest KEY` gives the last one so far.
record() { printf '%s\t%s\n' "$1" "$2" >>"$FIGURES"; }
latest() { awk -F '\t' -v key="$1" '$1 == key {v = $2} END {print v}' "$FIGURES"; }

# ---- The X server -------------------------------------------------------------------------

# start_screen WxH: Xvfb on a free display, openbox, a picture on the desktop.
start_screen() {
  local size=$1
  dt_start_x "${size}x24" "$WORK/xvfb.log" || { log "Xvfb did not start: $(cat "$WORK/xvfb.log")"; return 1; }
  started+=("$DT_XVFB_PID")
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE QT_QPA_PLATFORM QT_SCALE_FACTOR
  dt_start_wm "$WORK/openbox.log" || { started+=("$DT_WM_PID"); log "openbox did not start"; return 1; }
  started+=("$DT_WM_PID")
  # A desktop with shapes on a gradient, so the hacks and the game have a picture to move.
  local w=${size%x*} h=${size#*x}
  convert -size "$size" gradient:'#2a4f6f'-'#6f4f2a' \
    -fill '#d8d4c0' -draw "rectangle $((w / 20)),$((h / 20)) $((w / 3)),$((h / 4))" \
    -fill '#b05050' -draw "circle $((w * 2 / 3)),$((h / 2)) $((w * 2 / 3 + h / 10)),$((h / 2))" \
    "$WORK/desktop.png"
  timeout 60 display -window root "$WORK/desktop.png" >/dev/null 2>&1 || true
  log "screen $size on $DISPLAY (Xvfb $DT_XVFB_PID)"
}

stop_screen() {
  local pid
  for pid in "${started[@]}"; do dt_stop_pid "$pid"; done
  started=()
}

# any_window NAME_REGEX: a window of that name, viewable or not.
any_window() { { xdotool search --name "$1" 2>/dev/null || true; } | head -n1; }

# cpu_window PID...: CPU of each process over one window, in % of one core, on one line.
cpu_window() {
  local pid before=() after=() t0 t1 i
  for pid in "$@"; do before+=("$(cpu_ns "$pid")"); done
  t0=$(now_ns)
  sleep "$SECONDS_CPU"
  for pid in "$@"; do after+=("$(cpu_ns "$pid")"); done
  t1=$(now_ns)
  for i in "${!before[@]}"; do
    awk -v d=$((after[i] - before[i])) -v ns=$((t1 - t0)) 'BEGIN { printf "%.2f ", 100 * d / ns }'
  done
  echo
}

# ---- The game on Linux ----------------------------------------------------------------------

# game_run SIZE RUN: start-up to the play phase, then CPU, memory and ticks in play.
game_run() {
  local size=$1 run=$2
  local dir="$WORK/game-$size-$run"
  mkdir -p "$dir"
  mkdir -m 700 "$dir/runtime" "$dir/data"
  VORTRANE_TRACE_TICKS=1 XDG_RUNTIME_DIR="$dir/runtime" XDG_DATA_HOME="$dir/data" "$GAME" >"$dir/game.log" 2>&1 &
  local game=$!
  started+=("$game")
  local box board image panel
  box=$(dt_wait_window "^$WARNING_CAPTION\$" 30) || { log "no content warning within 30 s"; dt_stop_pid "$game"; return 1; }
  board=$(any_window "^$BOARD_TITLE\$")
  image=$(any_window '^Image1$')
  panel=$(any_window '^Panel1$')
  timeout 5 xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
  sleep 0.3  # the box painted and idle, as a player would find it
  "$PROBE" startup "$game" "$box" "$board" "$image" "$panel" 30000 >"$dir/startup" 2>&1 &
  local probe=$!
  started+=("$probe")
  dt_retry_until 10 grep -qs ready "$dir/startup" || { log "the probe did not start"; return 1; }
  local key_ns
  key_ns=$(now_ns)
  xdotool key --clearmodifiers Return
  if ! dt_retry_until 5 dt_window_gone "^$WARNING_CAPTION\$" "$box"; then
    # The key went astray (the box did not have the focus yet): once more, timed from here.
    log "the content warning missed its key; pressing it again"
    key_ns=$(now_ns)
    dt_press_in "$box" Return
  fi
  dt_retry_until 40 bash -c "! kill -0 $probe 2>/dev/null" || dt_stop_pid "$probe"
  wait "$probe" 2>/dev/null || true
  local shown_ns
  shown_ns=$(awk '/^shown_ns/ {print $2}' "$dir/startup")
  local gone_ns
  gone_ns=$(awk '/^box_gone_ns/ {print $2}' "$dir/startup")
  if [[ -n $shown_ns && $shown_ns != 0 ]]; then
    record "show_ms.$size" "$(awk -v a="$key_ns" -v b="$shown_ns" 'BEGIN { printf "%.0f", (b - a) / 1e6 }')"
    # The same from the box leaving the screen, leaving out how long the key takes to arrive.
    record "show_after_box_ms.$size" "$(awk -v a="$gone_ns" -v b="$shown_ns" 'BEGIN { printf "%.0f", (b - a) / 1e6 }')"
  fi
  local vt
  vt=$(dt_wait_window '^VT$' 30) || { log "no split box within 30 s"; dt_stop_pid "$game"; return 1; }
  local intro_lines
  intro_lines=$(grep -c '^vortrane-tick ' "$dir/game.log" || true)
  dt_press_in "$vt" Return
  dt_retry_until 5 dt_window_gone '^VT$' "$vt" || { log "the split box stayed open"; dt_stop_pid "$game"; return 1; }
  sleep 1
  [[ -z $(dt_find_windows '^VT$') ]] || log "a box is open in the play phase"
  local before_lines cpu
  before_lines=$(grep -c '^vortrane-tick ' "$dir/game.log" || true)
  # The peak so far is the start-up's; from here on VmHWM counts the play phase alone.
  record "life_peak.$size" "$(peak_kib "$game")"
  echo 5 >"/proc/$game/clear_refs"
  cpu=$(cpu_window "$game" "$DT_XVFB_PID")
  record "play_cpu.$size" "$(echo "$cpu" | awk '{print $1}')"
  record "play_x.$size" "$(echo "$cpu" | awk '{print $2}')"
  record "play_peak.$size" "$(peak_kib "$game")"
  cp "/proc/$game/status" "$dir/status-in-play"
  cp "/proc/$game/smaps" "$dir/smaps-in-play" 2>/dev/null || true
  "$PROBE" bursts "$game" 3000 >"$dir/bursts" 2>&1 || true
  local after_lines
  after_lines=$(grep -c '^vortrane-tick ' "$dir/game.log" || true)
  if ((after_lines > 9)); then
    # The game's own account of each tick (VORTRANE_TRACE_TICKS): "vortrane-tick TIMER MICROSECONDS".
    record "intro_tick_traced.$size" "$(grep '^vortrane-tick ' "$dir/game.log" | head -n "$((intro_lines < 8 ? intro_lines : 8))" |
      awk '$3 > m {m = $3} END {printf "%.1f", m / 1000}')"
    record "play_tick_traced.$size" "$(grep '^vortrane-tick ' "$dir/game.log" | sed -n "$((before_lines + 1)),${after_lines}p" |
      awk '$3 > m {m = $3} END {printf "%.2f", m / 1000}')"
  fi
  # From outside: an intro step runs from the burst of main-thread work under way when Panel1
  # is unmapped to Panel1's map coming back; a play tick is a burst of main-thread work.
  record "intro_tick.$size" "$(awk '/^intro_tick/ && $4 > m {m = $4} END {printf "%.1f", m / 1000}' "$dir/startup")"
  record "intro_tick_cpu.$size" "$(awk '/^intro_tick/ && $6 > m {m = $6} END {printf "%.1f", m / 1000}' "$dir/startup")"
  record "play_tick.$size" "$(awk '/^burst/ && $3 > m {m = $3} END {printf "%.2f", m / 1000}' "$dir/bursts")"
  record "play_tick_cpu.$size" "$(awk '/^burst/ && $5 > m {m = $5} END {printf "%.2f", m / 1000}' "$dir/bursts")"
  log "game $size run $run: show $(latest "show_ms.$size") ms, CPU game/X $cpu%," \
    "peak $(peak_kib "$game") KiB, intro steps $(grep -c '^intro_tick' "$dir/startup") seen"
  dt_stop_pid "$game"
}

hack_run() { # SIZE HACK
  local size=$1 hack=$2 pid cpu
  "$HACK_DIR/$hack" -root >"$WORK/$hack.log" 2>&1 &
  pid=$!
  started+=("$pid")
  sleep 3  # the grab and the first frames
  kill -0 "$pid" 2>/dev/null || { log "$hack ended early: $(head -c 300 "$WORK/$hack.log")"; return 1; }
  cpu=$(cpu_window "$pid" "$DT_XVFB_PID")
  record "$hack.$size" "$(echo "$cpu" | awk '{print $1}')"
  record "$hack.x.$size" "$(echo "$cpu" | awk '{print $2}')"
  log "$hack $size: CPU hack/X $cpu%"
  dt_stop_pid "$pid"
}

# floor_x_run SIZE: the X11 reference client; CPU of it and of the X server.
floor_x_run() {
  local size=$1 pid cpu
  "$FLOOR_X11" >"$WORK/floor-x11.log" 2>&1 &
  pid=$!
  started+=("$pid")
  dt_wait_window '^floor-x11$' 20 >/dev/null || { log "the X11 reference client did not show"; dt_stop_pid "$pid"; return 1; }
  sleep 1
  cpu=$(cpu_window "$pid" "$DT_XVFB_PID")
  record "floor_x_client.$size" "$(echo "$cpu" | awk '{print $1}')"
  record "floor_x.$size" "$(echo "$cpu" | awk '{print $2}')"
  log "X11 reference client $size: CPU client/X $cpu%"
  dt_stop_pid "$pid"
}

empty_run() { # SIZE
  local size=$1 pid id
  "$EMPTY" >"$WORK/empty.log" 2>&1 &
  pid=$!
  started+=("$pid")
  id=$(dt_wait_window '^vortrane-empty-window$' 20) || { log "the empty window did not show"; dt_stop_pid "$pid"; return 1; }
  sleep 1
  record "floor.$size" "$(peak_kib "$pid")"
  cp "/proc/$pid/smaps" "$WORK/empty-$size.smaps" 2>/dev/null || true
  dt_stop_pid "$pid"
}

# ---- The game under Wine ---------------------------------------------------------------------

EXE=$root/build/windows/vortrane.exe
FLOOR_EXE=""
windows_note=""
prepare_windows() {
  if [[ -z $FLOOR_EXE ]] && command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    log "building the Windows reference client: build/bench-windows"
    if cmake -S "$root" -B "$root/build/bench-windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DVORTRANE_QT=OFF -DVORTRANE_TESTS=OFF -DVORTRANE_BENCH=ON >/dev/null 2>&1 &&
      cmake --build "$root/build/bench-windows" -j2 --target floor_win32 >/dev/null 2>&1; then
      FLOOR_EXE=$root/build/bench-windows/bench/floor_win32.exe
    fi
  fi
  if [[ ! -f $EXE && -f $root/cmake/mingw-w64.cmake ]] && command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    log "no build/windows/vortrane.exe: building build/bench-windows"
    if cmake -S "$root" -B "$root/build/bench-windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DVORTRANE_QT=OFF -DVORTRANE_TESTS=OFF >/dev/null 2>&1 &&
      cmake --build "$root/build/bench-windows" -j2 >/dev/null 2>&1; then
      EXE=$(find "$root/build/bench-windows" -name vortrane.exe | head -n1)
    fi
  fi
  [[ -f $EXE ]] || { windows_note="no vortrane.exe (build/windows is empty and the cross-build failed or has no toolchain)"; return 1; }
  [[ -f $FLOOR_EXE ]] || { windows_note="no floor_win32.exe (the cross-build failed)"; return 1; }
}

# wine_run SIZE RUN WHO: under Wine on this screen, the game in its play phase (WHO game) or the
# Windows reference client (WHO floor); CPU of it, of the X server and of wineserver.
wine_run() {
  local size=$1 run=$2 who=$3 exe=$EXE name='vortrane\.exe' key=wine
  [[ $who == game ]] || { exe=$FLOOR_EXE name='floor_win32\.exe' key=floor_wine; }
  (
    set -euo pipefail
    source "$root/tests/e2e/windows/wine-lib.sh"
    vt_environment
    vt_new_prefix "$WINE_PREFIX_DIR"
    vt_warm_prefix
    "$VT_WINE" "$exe" </dev/null >"$WORK/wine-$who.log" 2>&1 &
    echo $! >"$WORK/wine-launcher.pid"
    if [[ $who == game ]]; then
      vt_answer_box "$WARNING_CAPTION" Return 60
      vt_answer_box VT Return 30
    else
      dt_wait_window '^floor-win32$' 60 >/dev/null || fail "the reference client's window did not show"
    fi
    sleep 1
    # The process running the .exe, and this prefix's server, among any other Wine sessions.
    local pid game="" server=""
    for pid in $(pgrep -f "$name" || true) $(pgrep wineserver || true); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINE_PREFIX_DIR" || continue
      if tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q "$name"; then game=$pid; else server=$pid; fi
    done
    [[ -n $game ]] || fail "the process of $exe was not found"
    local cpu
    if [[ -n $server ]]; then cpu=$(cpu_window "$game" "$DT_XVFB_PID" "$server"); else cpu="$(cpu_window "$game" "$DT_XVFB_PID")n/a"; fi
    echo "$cpu" >"$WORK/wine-cpu"
  ) 2>>"$WORK/wine.log"
  local status=$?
  [[ -f $WORK/wine-launcher.pid ]] && dt_stop_pid "$(cat "$WORK/wine-launcher.pid")"
  WINEPREFIX=$WINE_PREFIX_DIR timeout 10 wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINE_PREFIX_DIR" "$WORK/wine-launcher.pid"
  ((status == 0)) && [[ -s $WORK/wine-cpu ]] || return 1
  local cpu
  cpu=$(cat "$WORK/wine-cpu")
  rm -f "$WORK/wine-cpu"
  record "${key}_cpu.$size" "$(echo "$cpu" | awk '{print $1}')"
  record "${key}_x.$size" "$(echo "$cpu" | awk '{print $2}')"
  record "${key}_server.$size" "$(echo "$cpu" | awk '{print $3}')"
  log "Wine $who $size run $run: CPU exe/X/wineserver $cpu%"
}

# windows_figures SIZE: the game and the reference client under Wine, alternating.
windows_figures() {
  local size=$1 i who
  prepare_windows || return 0
  if [[ ! -f $root/tests/e2e/windows/wine-lib.sh ]]; then
    windows_note="no tests/e2e/windows/wine-lib.sh (the Wine prefix set-up)"
    return 0
  fi
  if ! command -v wine >/dev/null 2>&1; then
    windows_note="Wine is not installed (scripts/install-deps windows)"
    return 0
  fi
  WINE_PREFIX_DIR=$WORK/wineprefix
  for i in $(seq "$RUNS"); do
    for who in game floor; do
      wine_run "$size" "$i" "$who" || {
        windows_note="Wine run failed: $(grep -h 'FAIL' "$WORK/wine.log" | tail -n1)"
        return 0
      }
    done
  done
}

# ---- The game on Wayland ---------------------------------------------------------------------

# wayland_run SIZE RUN: the game on headless sway (the Wayland tests' desktop, run as their test
# user when this runs as root): the photograph and show by the game's own clock, then the CPU
# of the game and of sway in the play phase.
wayland_run() {
  local size=$1 run=$2
  local dir="$WORK/wayland-$size-$run"
  mkdir -p "$dir"
  (
    export VORTRANE_BINARY=$GAME SCREEN_W=${size%x*} SCREEN_H=${size#*x}
    unset VORTRANE_HAND DISPLAY
    DESKTOP=sway
    # shellcheck disable=SC2034  # read by the harness's launch_game
    TRACE_CONTROLS=boxes  # no line printed per move in the play phase
    source "$root/tests/e2e/scenarios/words.sh"
    start_desktop
    start_to_board
    answer_box VT Return  # the split: the play phase begins
    sleep 1
    cpu_window "$GAME_PID" "$SWAY_PID" >"$dir/cpu"
    grep '^vortrane-time ' "$GAME_LOG" >"$dir/times" || true
  ) >"$dir/log" 2>&1 || { log "Wayland run $run at $size failed: $(grep FAIL "$dir/log" | tail -n1)"; return 1; }
  local closed shown
  closed=$(awk '$2 == "box-closed" {print $3; exit}' "$dir/times")
  shown=$(awk '$2 == "board-shown" {print $3; exit}' "$dir/times")
  [[ -n $closed && -n $shown ]] && record "wl_show_ms.$size" "$(awk -v a="$closed" -v b="$shown" 'BEGIN { printf "%.0f", (b - a) / 1000 }')"
  record "wl_play_cpu.$size" "$(awk '{print $1}' "$dir/cpu")"
  record "wl_sway_cpu.$size" "$(awk '{print $2}' "$dir/cpu")"
  log "Wayland $size run $run: CPU game/sway $(cat "$dir/cpu")%, show $(latest "wl_show_ms.$size") ms"
}

# wayland_floor_run SIZE RUN: the Wayland reference client on the same desktop; CPU of it and of sway.
wayland_floor_run() {
  local size=$1 run=$2
  local dir="$WORK/wayland-floor-$size-$run"
  mkdir -p "$dir"
  (
    export VORTRANE_BINARY=$GAME SCREEN_W=${size%x*} SCREEN_H=${size#*x}
    unset VORTRANE_HAND DISPLAY
    DESKTOP=sway
    source "$root/tests/e2e/scenarios/words.sh"
    cp "$FLOOR_WAYLAND" "$WORK/floor_wayland"
    [ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK/floor_wayland"
    start_desktop
    exec_as_user "$WORK/floor_wayland" "$SCREEN_W" "$SCREEN_H" &
    local client=$!
    STARTED_PIDS="$STARTED_PIDS $client"
    wait_window '^floor-wayland$' 20 >/dev/null
    sleep 1
    cpu_window "$client" "$SWAY_PID" >"$dir/cpu"
  ) >"$dir/log" 2>&1 || { log "Wayland reference run $run at $size failed: $(grep FAIL "$dir/log" | tail -n1)"; return 1; }
  record "wl_floor_client.$size" "$(awk '{print $1}' "$dir/cpu")"
  record "wl_floor_sway.$size" "$(awk '{print $2}' "$dir/cpu")"
  log "Wayland reference client $size run $run: CPU client/sway $(cat "$dir/cpu")%"
}

# ---- Running everything ------------------------------------------------------------------

# How busy the whole machine is over one second (other people's builds and tests share it).
machine_busy() {
  local a b
  read -ra a < /proc/stat
  sleep 1
  read -ra b < /proc/stat
  local busy=$(((b[1] + b[2] + b[3] + b[6] + b[7]) - (a[1] + a[2] + a[3] + a[6] + a[7])))
  local all=$((busy + (b[4] + b[5]) - (a[4] + a[5])))
  awk -v b="$busy" -v a="$all" -v n="$(nproc)" 'BEGIN { printf "%.0f%% of %d cores", a ? 100 * b / a : 0, n }'
}
load_start="$(cut -d' ' -f1-3 /proc/loadavg), $(machine_busy) busy"
top_start=$(ps -eo pcpu=,comm= --sort=-pcpu | head -n3 | awk '{printf "%s %s%%; ", $2, $1}')
log "core benchmark"
"$root/build/bench/bench/core_bench" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true \
  >"$WORK/core.txt" 2>"$WORK/core.err" || log "core_bench failed: $(tail -n3 "$WORK/core.err")"

for size in $SIZES; do
  [[ $WITH_X11 == 1 ]] || continue
  start_screen "$size"
  for run in $(seq "$RUNS"); do
    game_run "$size" "$run" || log "game run $run at $size failed"
    floor_x_run "$size" || true
  done
  for run in $(seq "$RUNS"); do
    for hack in "${HACKS[@]}"; do hack_run "$size" "$hack" || true; done
  done
  for run in $(seq "$RUNS"); do empty_run "$size" || true; done
  if [[ $WITH_WINDOWS == 1 ]]; then windows_figures "$size"; fi
  stop_screen
done
wayland_note=""
if [[ $WITH_WAYLAND == 1 ]]; then
  if command -v sway >/dev/null 2>&1; then
    for size in $SIZES; do
      for run in $(seq "$RUNS"); do
        wayland_run "$size" "$run" || true
        wayland_floor_run "$size" "$run" || true
      done
    done
  else
    wayland_note="sway is not installed (scripts/install-deps wayland)"
  fi
fi
load_end="$(cut -d' ' -f1-3 /proc/loadavg), $(machine_busy) busy"

# ---- What the report tells besides the figures ------------------------------------------

record meta.date "$(date '+%Y-%m-%d %H:%M')"
record meta.machine "$(lscpu | sed -n 's/^Model name: *//p' | head -n1), $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
record meta.load_start "$load_start"
record meta.load_end "$load_end"
record meta.top_start "$top_start"
record meta.runs "$RUNS"
record meta.seconds "$SECONDS_CPU"
record meta.sizes "$SIZES"
[[ -z $wayland_note ]] || record note.wayland "$wayland_note"
[[ -z $windows_note ]] || record note.windows "$windows_note"
# Google Benchmark's own lines, as it printed them.
while IFS= read -r line; do record core "$line"; done < <(grep -E '^BM_' "$WORK/core.txt" || true)
if [[ -f $EXE ]]; then
  record exe_bytes "$(stat -c %s "$EXE")"
  record exe_dlls "$(x86_64-w64-mingw32-objdump -p "$EXE" 2>/dev/null | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')"
fi
record meta.took "$(($(date +%s) - started_at))"
log "figures: $FIGURES"
