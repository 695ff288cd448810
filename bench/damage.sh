#!/usr/bin/env bash
# Measures the share of the screen sway repaints per frame with the game in play and with the Wayland reference client doing the same moves, side by side at each size.
#
# Usage: bench/damage.sh
#   BENCH_RUNS=3                       runs of each, alternating (the figure is their median)
#   BENCH_SIZES="1920x1080 3840x2160"  screens to measure on
#   BENCH_SECONDS=10                   frames counted over this long in each run
#   BENCH_GAME=path/to/vortrane        measure another build of the game
# sway runs as in the Wayland tests (headless, software rendering) with bench/damage_shim.cpp
# loaded: sway clears each rectangle of a full-screen view's damage before drawing it again, so
# what it clears per frame is what it repaints. sway's hidden -D damage=highlight shows the
# same area in yellow, but the screen copy that would read it is the game's photograph too,
# which then shows the highlight's yellow. Prints, per size, the mean and the largest share per
# frame with each, and the game's mean over the reference client's, against the target damage_sway
# in bench/targets.md.
# shellcheck disable=SC2031  # each run's harness lives in a subshell of its own
set -euo pipefail
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
RUNS=${BENCH_RUNS:-3}
SIZES=${BENCH_SIZES:-1920x1080 3840x2160}
SECONDS_DAMAGE=${BENCH_SECONDS:-10}
LIMIT=$(awk -F '|' '{k = $2; v = $3; gsub(/ /, "", k); gsub(/ /, "", v); if (k == "damage_sway") print v}' "$here/targets.md")

"$root/scripts/install-deps" build game e2e bench wayland >/dev/null
cmake -S "$root" -B "$root/build/bench-qt" -DCMAKE_BUILD_TYPE=Release -DVORTRANE_QT=ON \
  -DVORTRANE_TESTS=OFF -DVORTRANE_BENCH=ON >/dev/null
cmake --build "$root/build/bench-qt" -j2 --target vortrane floor_wayland damage_shim >/dev/null
GAME=${BENCH_GAME:-$root/build/bench-qt/vortrane}
CLIENT=$root/build/bench-qt/bench/floor_wayland
SHIM=$root/build/bench-qt/bench/libdamage_shim.so
OUT=$(mktemp -d "${TMPDIR:-/tmp}/vortrane-damage.XXXXXX")
trap '[ -n "${BENCH_KEEP:-}" ] && cp -a "$OUT"/. "$BENCH_KEEP"/; rm -rf "$OUT"' EXIT

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# damage_run SIZE WHO(game|client) FILE: every repainting frame's share, one a line, into FILE.
damage_run() {
  local size=$1 who=$2 file=$3
  (
    export VORTRANE_BINARY=$GAME SCREEN_W=${size%x*} SCREEN_H=${size#*x}
    unset VORTRANE_HAND DISPLAY
    DESKTOP=sway
    # shellcheck disable=SC2034  # read by the harness's launch_game
    TRACE_CONTROLS=boxes  # no line printed per move in the play phase
    source "$root/tests/e2e/scenarios/words.sh"
    cp "$SHIM" "$WORK/damage_shim.so"
    cp "$CLIENT" "$WORK/floor_wayland"
    [ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK/damage_shim.so" "$WORK/floor_wayland"
    # The Wayland tests' desktop, with the counting loaded into sway.
    # shellcheck disable=SC2034  # read by the harness's start_sway
    SWAY_ENV=("LD_PRELOAD=$WORK/damage_shim.so" "FLOOR_DAMAGE_LOG=$WORK/damage.log"
      "FLOOR_DAMAGE_AREA=$((SCREEN_W * SCREEN_H * SCALE * SCALE))")
    start_desktop
    if [ "$who" = game ]; then
      start_to_board
      answer_box VT Return  # the split: the play phase begins
    else
      exec_as_user "$WORK/floor_wayland" "$SCREEN_W" "$SCREEN_H" &
      STARTED_PIDS="$STARTED_PIDS $!"
      wait_window '^floor-wayland$' 20 >/dev/null
    fi
    sleep 1
    local before
    before=$(wc -l <"$WORK/damage.log")
    sleep "$SECONDS_DAMAGE"
    tail -n "+$((before + 1))" "$WORK/damage.log" >"$file"
  ) >"$file.log" 2>&1 || { log "$who at $size failed: $(grep FAIL "$file.log" | tail -n1)"; return 1; }
}

mean() { awk '{s += $1} END {if (NR) printf "%.4f", s / NR; else print "n/a"}' "$1"; }
largest() { awk '$1 > m {m = $1} END {printf "%.4f", m}' "$1"; }
median() { sort -g | awk '{v[NR] = $1} END {if (!NR) print "n/a"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
for size in $SIZES; do
  for run in $(seq "$RUNS"); do
    for who in game client; do
      file=$OUT/$who-$size-$run
      damage_run "$size" "$who" "$file" || continue
      log "$who $size run $run: mean $(mean "$file"), largest $(largest "$file"), $(wc -l <"$file") frames"
      echo "$(mean "$file") $(largest "$file") $(wc -l <"$file")" >"$file.figures"
    done
  done
done

echo
echo "Share of the screen sway repaints per frame, in play (medians of $RUNS runs, each ${SECONDS_DAMAGE} s;" \
  "load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end, $(nproc) cores)"
printf '%-10s %-22s %-22s %-10s %s\n' size "game: mean / largest" "client: mean / largest" "game/client" "target <= $LIMIT"
for size in $SIZES; do
  figure() { cat "$OUT/$1-$size"-*.figures 2>/dev/null | awk -v c="$2" '{print $c}' | median; }
  g=$(figure game 1) gl=$(figure game 2) c=$(figure client 1) cl=$(figure client 2)
  ratio=$(awk -v g="$g" -v c="$c" 'BEGIN { if (g == "n/a" || c == "n/a" || c == 0) print "n/a"; else printf "%.2f", g / c }')
  verdict=$(awk -v r="$ratio" -v l="$LIMIT" 'BEGIN { if (r == "n/a") print "n/a"; else print (r <= l ? "met" : "MISSED") }')
  printf '%-10s %-22s %-22s %-10s %s\n' "$size" "$g / $gl" "$c / $cl" "$ratio" "$verdict"
done
