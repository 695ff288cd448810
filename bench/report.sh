#!/usr/bin/env bash
# The benchmark's reporting half: reads the figures bench/measure.sh wrote, compares their medians with the targets in bench/targets.md and prints the table.
#
# Usage: bench/report.sh FIGURES_FILE
#        bench/report.sh --check-readme README.md   checks that the README quotes the targets as they are
# The targets are one table, bench/targets.md: a key, a limit and what the limit bounds. The
# README's performance section holds a copy of it between the lines <!-- bench/targets.md -->
# and <!-- end of bench/targets.md -->.
set -euo pipefail
export LC_ALL=C.UTF-8

here=$(cd "$(dirname "$0")" && pwd)
TARGETS=$here/targets.md

if [[ ${1:-} == --check-readme ]]; then
  readme=${2:?usage: bench/report.sh --check-readme README.md}
  quoted=$(sed -n '/^<!-- bench\/targets.md -->$/,/^<!-- end of bench\/targets.md -->$/p' "$readme" | sed '1d;$d')
  if [[ $quoted != "$(cat "$TARGETS")" ]]; then
    echo "FAIL: $readme does not quote bench/targets.md as it is (between <!-- bench/targets.md --> and <!-- end of bench/targets.md -->):" >&2
    diff <(echo "$quoted") "$TARGETS" >&2 || true
    exit 1
  fi
  echo "PASS: $readme quotes bench/targets.md"
  exit 0
fi

FIGURES=${1:?usage: bench/report.sh FIGURES_FILE}
[[ -s $FIGURES ]] || { echo "no figures in $FIGURES (bench/measure.sh writes them)" >&2; exit 1; }

# limit KEY: the limit of one target.
limit() {
  local value
  value=$(awk -F '|' -v key="$1" '{ k = $2; v = $3; gsub(/ /, "", k); gsub(/ /, "", v); if (k == key) print v }' "$TARGETS")
  [[ $value =~ ^[0-9.]+$ ]] || { echo "bench/targets.md has no number for the target $1" >&2; return 1; }
  echo "$value"
}
L_PLAY_CPU=$(limit play_cpu)
L_PLAY_X=$(limit play_x)
L_INTRO=$(limit intro_tick_ms)
L_SHOW=$(limit show_ms)
L_SHOW_SECOND=$(limit show_ms_second)
L_MEMORY=$(limit memory_photographs)
L_TICK=$(limit tick_ns)
L_EXE=$(limit exe_kib)
L_WL_PLAY_CPU=$(limit wl_play_cpu)
L_FLOOR_X=$(limit floor_x)
L_FLOOR_SWAY=$(limit floor_sway)
L_FLOOR_WINE=$(limit floor_wine)
L_WL_SHOW=$(limit wl_show_ms)

# values KEY: every run's figure, in the order measured; `figure KEY` is their median, `meta KEY` the last.
values() { awk -F '\t' -v key="$1" '$1 == key {print $2}' "$FIGURES"; }
has() { [[ -n $(values "$1") ]]; }
meta() { values "$1" | tail -n1; }
# median of the numbers on stdin; "n/a" when there are none.
median() {
  sort -g | awk '{v[NR] = $1} END {
    if (NR == 0) { print "n/a"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
figure() { values "$1" | median; }
# run_values KEY...: per run, the sum of those figures (runs paired in the order measured), a line each.
run_values() {
  local key
  for key in "$@"; do values "$key" | awk '{printf "%s ", $1 ~ /^[0-9.]+$/ ? $1 : 0} END {print ""}'; done |
    awk '{for (i = 1; i <= NF; i++) s[i] += $i; if (NF > n) n = NF} END {for (i = 1; i <= n; i++) print s[i]}'
}
# paired_ratio "GAME_KEY..." "REFERENCE_KEY...": the median of each run's game figure over the
# reference client's figure of the run that followed it, to two places. The two of a pair share
# the machine's load of their minute, which a ratio of two medians would not take apart.
paired_ratio() {
  local game reference
  # shellcheck disable=SC2086  # lists of keys
  game=$(run_values $1)
  # shellcheck disable=SC2086
  reference=$(run_values $2)
  paste <(echo "$game") <(echo "$reference") | awk '$1 != "" && $2 > 0 {print $1 / $2}' | median |
    awk '{ if ($1 == "n/a") print "n/a"; else printf "%.2f", $1 }'
}
# floor_row TITLE R1 R2 LIMIT: a ratio to a reference client on each screen, against its limit.
floor_row() {
  local v="n/a"
  is_number "$2" && is_number "$3" && v=$(verdict "$2 <= $4 && $3 <= $4")
  row "$1" "$2" "$3" "<= $4" "$v"
}

# The median line of one benchmark (a single run has only the plain line).
core_line() { values core | grep -E "^$1_median |^$1 " | head -n1 || true; }
core_figure() { core_line "$1" | awk -v col="$2" '{print $col, $(col + 1)}'; }
core_counter() { core_line "$1" | sed -n 's/.*allocations_per_tick=\([0-9.a-zA-Z]*\).*/\1/p'; }
mib() { awk -v k="$1" 'BEGIN { if (k == "n/a") print "n/a"; else printf "%.1f", k / 1024 }'; }
verdict() { awk "BEGIN { print (($1) ? \"met\" : \"MISSED\") }"; }
is_number() { [[ $1 =~ ^[0-9.]+$ ]]; }
times() { [[ $1 == 1 ]] || printf '%s x ' "$1"; } # LIMIT: "L x " before what it multiplies, nothing for 1

row() { printf '%-44s %-18s %-18s %-28s %s\n' "$@"; }

read -ra sizes <<<"$(meta meta.sizes)"
s1=${sizes[0]}
s2=${sizes[1]:-}
cell() { # KEY SIZE [SUFFIX_KEY]: median of one figure, with a second figure after a slash
  local a b
  a=$(figure "$1.$2")
  if [[ -n ${3:-} ]]; then b=$(figure "$3.$2"); echo "$a / $b"; else echo "$a"; fi
}

echo
echo "QX-Nembrolix Vortrane performance, $(meta meta.date)"
echo "machine: $(meta meta.machine);" \
  "load average (1/5/15 min) $(meta meta.load_start) at the start, $(meta meta.load_end) at the end"
echo "busiest processes at the start (lifetime average): $(meta meta.top_start)"
echo "each figure: median of $(meta meta.runs) runs; CPU over $(meta meta.seconds) s from the scheduler's account of each thread (/proc/PID/task/*/schedstat), % of one core;" \
  "memory: VmHWM from /proc/PID/status"
echo
echo "a ratio to a reference client: the median of each run's ratio to the client's run that followed it"
row "figure" "$s1" "$s2" "target" "verdict"
row "------" "----" "----" "------" "-------"

g1=$(figure "play_cpu.$s1"); g2=$(figure "play_cpu.$s2")
v="n/a"
is_number "$g1" && is_number "$g2" && v=$(verdict "$g1 <= $L_PLAY_CPU && $g2 <= $L_PLAY_CPU && $g2 <= $g1")
row "play CPU, game" "$g1" "$g2" "<= $L_PLAY_CPU, 4K <= 1080p" "$v"
x1=$(figure "play_x.$s1"); x2=$(figure "play_x.$s2")
sx1=$(figure "slidescreen.x.$s1"); sx2=$(figure "slidescreen.x.$s2")
v="n/a"
is_number "$x1" && is_number "$sx1" && is_number "$x2" && is_number "$sx2" &&
  v=$(verdict "$x1 <= $L_PLAY_X * $sx1 && $x2 <= $L_PLAY_X * $sx2")
row "play CPU, X server with the game" "$x1" "$x2" "<= $(times "$L_PLAY_X")X with slidescreen" "$v"
row "X server with the reference client" "$(cell floor_x "$s1")" "$(cell floor_x "$s2")" "(floor_x11)" ""
floor_row "X server: game / reference client" "$(paired_ratio "play_x.$s1" "floor_x.$s1")" \
  "$(paired_ratio "play_x.$s2" "floor_x.$s2")" "$L_FLOOR_X"
for hack in slidescreen decayscreen; do
  row "$hack: hack / X server" "$(cell "$hack" "$s1" "$hack.x")" "$(cell "$hack" "$s2" "$hack.x")" "(reference)" ""
done
i1=$(figure "intro_tick.$s1"); i2=$(figure "intro_tick.$s2")
v="n/a"; is_number "$i2" && v=$(verdict "$i2 <= $L_INTRO")
if has "intro_tick_traced.$s1"; then
  t1=$(figure "intro_tick_traced.$s1"); t2=$(figure "intro_tick_traced.$s2")
  v="n/a"; is_number "$t2" && v=$(verdict "$t2 <= $L_INTRO")
  row "longest intro tick, ms (game's own timing)" "$t1" "$t2" "<= $L_INTRO at 4K" "$v"
  row "longest play tick, ms (game's own timing)" "$(figure "play_tick_traced.$s1")" "$(figure "play_tick_traced.$s2")" "" ""
  v=""
fi
row "longest intro step seen, ms (wall / CPU)" "$i1 / $(figure "intro_tick_cpu.$s1")" "$i2 / $(figure "intro_tick_cpu.$s2")" "<= $L_INTRO at 4K" "$v"
row "longest play burst seen, ms (wall / CPU)" "$(cell play_tick "$s1" play_tick_cpu)" "$(cell play_tick "$s2" play_tick_cpu)" "" ""
p1=$(figure "show_ms.$s1"); p2=$(figure "show_ms.$s2")
v="n/a"; is_number "$p1" && is_number "$p2" && v=$(verdict "$p1 <= $L_SHOW && $p2 <= $L_SHOW_SECOND")
row "photograph and show, ms" "$p1" "$p2" "<= $L_SHOW / <= $L_SHOW_SECOND" "$v"
if has "wl_play_cpu.$s1"; then
  w1=$(figure "wl_play_cpu.$s1"); w2=$(figure "wl_play_cpu.$s2")
  v="n/a"; is_number "$w1" && is_number "$w2" && v=$(verdict "$w1 <= $L_WL_PLAY_CPU && $w2 <= $L_WL_PLAY_CPU && $w2 <= $w1")
  row "Wayland: play CPU, game (sway)" "$w1" "$w2" "<= $L_WL_PLAY_CPU, 4K <= 1080p" "$v"
  c1=$(figure "wl_sway_cpu.$s1"); c2=$(figure "wl_sway_cpu.$s2")
  row "Wayland: play CPU, sway with the game" "$c1" "$c2" "" ""
  row "Wayland: sway with the reference client" "$(cell wl_floor_sway "$s1")" "$(cell wl_floor_sway "$s2")" "(floor_wayland)" ""
  row "Wayland: the reference client itself" "$(cell wl_floor_client "$s1")" "$(cell wl_floor_client "$s2")" "" ""
  floor_row "Wayland: sway, game / reference client" "$(paired_ratio "wl_sway_cpu.$s1" "wl_floor_sway.$s1")" \
    "$(paired_ratio "wl_sway_cpu.$s2" "wl_floor_sway.$s2")" "$L_FLOOR_SWAY"
  p1=$(figure "wl_show_ms.$s1"); p2=$(figure "wl_show_ms.$s2")
  v="n/a"; is_number "$p1" && v=$(verdict "$p1 <= $L_WL_SHOW")
  row "Wayland: photograph and show, ms (game)" "$p1" "$p2" "<= $L_WL_SHOW at 1080p" "$v"
else
  wayland_note=$(meta note.wayland)
  row "Wayland figures" "n/a" "" "" "${wayland_note:-not measured}"
fi
m1=$(figure "play_peak.$s1"); m2=$(figure "play_peak.$s2")
f1=$(figure "floor.$s1"); f2=$(figure "floor.$s2")
target_kib() { # FLOOR_KIB WxH
  local w=${2%x*} h=${2#*x}
  awk -v f="$1" -v w="$w" -v h="$h" -v n="$L_MEMORY" 'BEGIN { if (f == "n/a") print "n/a"; else printf "%.0f", f + n * w * (h - 17) * 4 / 1024 }'
}
t1=$(target_kib "$f1" "$s1"); t2=$(target_kib "$f2" "$s2")
v="n/a"; is_number "$m1" && is_number "$t1" && is_number "$m2" && is_number "$t2" && v=$(verdict "$m1 <= $t1 && $m2 <= $t2")
row "peak resident in play, MiB" "$(mib "$m1")" "$(mib "$m2")" "<= floor + $L_MEMORY photo" "$v"
row "  peak since start-up, MiB" "$(mib "$(figure "life_peak.$s1")")" "$(mib "$(figure "life_peak.$s2")")" "" ""
row "toolkit floor (empty full-screen), MiB" "$(mib "$f1")" "$(mib "$f2")" "" ""
row "  floor + $L_MEMORY x W x (H-17) x 4, MiB" "$(mib "$t1")" "$(mib "$t2")" "" ""
tick=$(core_figure BM_PlayTick 2)
allocations=$(core_counter BM_PlayTick)
v="n/a"
if [[ -n $tick ]]; then
  tick_ns=$(echo "$tick" | awk '{v = $1; if ($2 == "us") v *= 1000; if ($2 == "ms") v *= 1e6; print v}')
  v=$(verdict "$tick_ns <= $L_TICK && ${allocations:-1} == 0")
fi
row "core: one play tick (simulated)" "${tick:-n/a}, ${allocations:-?} alloc" "" "<= $L_TICK ns, no allocation" "$v"
row "core: whole won game (simulated)" "$(core_figure BM_WholeWonGame 2)" "" "" ""
row "score record: load 40 000 lines / 100 MB" "$(core_figure BM_RecordLoad/40000 2) / $(core_figure BM_RecordLoadTooLarge 2)" "" "linear; over 1 MiB unread" ""
if has exe_bytes; then
  bytes=$(meta exe_bytes)
  dlls=$(meta exe_dlls)
  # What mingw-w64 would ship beside a program that is not linked statically.
  extra=$(tr ' ' '\n' <<<"$dlls" | grep -iE '^(lib.*|.*gcc.*|.*stdc\+\+.*|.*pthread.*)\.dll$' | tr '\n' ' ' || true)
  v=$(verdict "$bytes <= $L_EXE * 1024")
  [[ -z $extra ]] || v="MISSED (needs $extra)"
  row "vortrane.exe, KiB" "$((bytes / 1024))" "" "<= $L_EXE, system DLLs only" "$v"
  echo "  imports: ${dlls:-?}"
else
  row "vortrane.exe, KiB" "n/a" "" "<= $L_EXE" "n/a"
fi
if has "wine_cpu.$s1"; then
  wine_cell() { echo "$(figure "$1_cpu.$2") / $(figure "$1_x.$2") / $(figure "$1_server.$2")"; }
  row "Wine play CPU: game / X / wineserver" "$(wine_cell wine "$s1")" "$(wine_cell wine "$s2")" "" ""
  row "Wine: reference client / X / wineserver" "$(wine_cell floor_wine "$s1")" "$(wine_cell floor_wine "$s2")" "(floor_win32)" ""
  wine_ratio() { paired_ratio "wine_cpu.$1 wine_x.$1 wine_server.$1" "floor_wine_cpu.$1 floor_wine_x.$1 floor_wine_server.$1"; }
  floor_row "Wine: all three, game / reference client" "$(wine_ratio "$s1")" "$(wine_ratio "$s2")" "$L_FLOOR_WINE"
else
  windows_note=$(meta note.windows)
  row "Wine play CPU: .exe / X / wineserver" "n/a" "" "" "${windows_note:-not measured}"
fi
echo
echo "runs (in order):"
awk -F '\t' '$1 !~ /^(meta|note)\./ && $1 != "core" && $1 !~ /^exe_/ {print $1}' "$FIGURES" | LC_ALL=C sort -u |
  while read -r key; do printf '  %-28s %s\n' "$key" "$(values "$key" | tr '\n' ' ')"; done
echo "seen: from outside the game (bench/probe: Panel1's map/unmap events, the main thread's /proc/PID/task/PID/schedstat);"
echo "  wall spans include waiting for the X server and for a CPU on this loaded machine"
echo "core_bench medians:"
values core | grep -vE '_(mean|stddev|cv) ' | sed 's/^/  /' || true
echo "measured in $(meta meta.took) s: bench/measure.sh"
