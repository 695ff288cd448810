#!/bin/bash
# A desktop started once and held up while many test programs run on it in turn: one ctest entry per conformance case.
#
# Usage:
#   held_desktop.sh start DESKTOP FOLDER [VARIANT]  starts DESKTOP (as the scenarios' words know it) and returns once it is up
#   held_desktop.sh run FOLDER [NAME=VALUE...] PROGRAM ARGS...
#                                                   runs PROGRAM there (with those variables) as the desktop runs
#                                                   its own programs; prints its output, ends with its exit code
#   held_desktop.sh stop FOLDER                     stops the desktop and everything it started
#   held_desktop.sh case LISTER PROGRAM ARGS...     a GoogleTest program's case, run on the desktop held in
#                                                   VORTRANE_HELD_DESKTOP; listed (--gtest_list_tests) without
#                                                   one, through LISTER (a cross build's emulator, or - for none).
#                                                   GoogleTest's own flags reach it as its variables, so that the
#                                                   command line holds the program's arguments only (Windows
#                                                   programs read it whole)
# FOLDER holds what the three share; start makes it afresh and stop removes it. The desktop is held
# by a process of its own, which runs what it is asked to, one program at a time (two would share
# one screen and one pointer). Left alone, it stops itself after VORTRANE_HOLD_SECONDS (an hour),
# so that a run that never stopped it leaves nothing behind for long.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:?start, run, stop or case}
case "$mode" in
  start | hold) folder=${3:?the folder of the desktop} ;;
  run | stop) folder=${2:?the folder of the desktop} ;;
  *) folder=${VORTRANE_HELD_DESKTOP:-} ;;
esac

# ---- The holder: the desktop's own process ---------------------------------------------------

hold() {
  DESKTOP=$2
  local variant=${4:-} deadline request id
  set --
  # shellcheck source=scenarios/words.sh
  source "$here/scenarios/words.sh"
  start_desktop "$variant"
  deadline=$(($(now_ms) + ${VORTRANE_HOLD_SECONDS:-3600} * 1000))
  touch "$folder/up"
  while [ ! -e "$folder/stop" ] && [ "$(now_ms)" -lt "$deadline" ]; do
    for request in "$folder"/requests/*.run; do
      [ -e "$request" ] || continue
      id=${request%.run}
      local program=()
      mapfile -d '' -t program <"$request"
      local status=0
      run_here "${program[@]}" >"$id.out" 2>&1 </dev/null || status=$?
      echo "$status" >"$id.status.new"
      mv "$id.status.new" "$id.status"
      rm -f "$request"
    done
    sleep 0.05
  done
}

# ---- Start, run, stop ------------------------------------------------------------------------

holder_running() { [ -s "$folder/holder.pid" ] && kill -0 "$(cat "$folder/holder.pid")" 2>/dev/null; }

case "$mode" in
  hold) hold "$@" ;;
  start)
    desktop=${2:?the desktop}
    if [ -d "$folder" ]; then bash "$0" stop "$folder"; fi
    mkdir -p "$folder/requests"
    # A session of its own, so that nothing of the test runner's waits for it.
    setsid bash "$0" hold "$desktop" "$folder" "${4:-}" </dev/null >"$folder/holder.log" 2>&1 &
    echo $! >"$folder/holder.pid"
    for _ in $(seq 1200); do
      [ ! -e "$folder/up" ] || { echo "$desktop is up"; exit 0; }
      holder_running || break
      sleep 0.1
    done
    cat "$folder/holder.log"
    if holder_running; then
      echo "FAIL: $desktop did not come up within 120 s"
      bash "$0" stop "$folder"
      exit 1
    fi
    # A desktop that cannot run here says so, and so do the cases, which ctest runs all the same.
    if grep '^SKIP: ' "$folder/holder.log" >"$folder/skipped"; then exit 77; fi
    echo "FAIL: $desktop did not start"
    exit 1
    ;;
  run)
    shift 2
    if [ -s "$folder/skipped" ]; then
      echo "[  SKIPPED ] no desktop here: $(cat "$folder/skipped")"
      exit 77
    fi
    if ! { [ -e "$folder/up" ] && holder_running; }; then
      echo "FAIL: no desktop is held up in $folder"
      exit 1
    fi
    id="$folder/requests/$$-$RANDOM"
    printf '%s\0' "$@" >"$id.new"
    mv "$id.new" "$id.run"
    while [ ! -e "$id.status" ]; do
      holder_running || { echo "FAIL: the desktop went away: $(tail -n 20 "$folder/holder.log")"; exit 1; }
      sleep 0.05
    done
    cat "$id.out"
    status=$(cat "$id.status")
    rm -f "$id.out" "$id.status"
    exit "$status"
    ;;
  stop)
    [ -d "$folder" ] || exit 0
    touch "$folder/stop"
    for _ in $(seq 300); do
      holder_running || break
      sleep 0.1
    done
    # Whatever is left of the holder's process group after half a minute is ended outright.
    if holder_running; then kill -9 -- "-$(cat "$folder/holder.pid")" 2>/dev/null || true; fi
    rm -rf "$folder"
    ;;
  case)
    lister=${2:?the lister}
    shift 2
    binary=$1
    shift
    listing="" flags=() arguments=()
    for argument in "$@"; do
      case "$argument" in
        --gtest_list_tests*) listing=1 ;;
        --gtest_*=*)
          flag=${argument#--gtest_}
          flag=${flag%%=*}
          flags+=("GTEST_${flag^^}=${argument#*=}")
          ;;
        --gtest_*)
          flag=${argument#--gtest_}
          flags+=("GTEST_${flag^^}=1")
          ;;
        *) arguments+=("$argument") ;;
      esac
    done
    set -- "$binary" "$@"
    if [ -z "$listing" ]; then
      exec bash "$0" run "${folder:?set VORTRANE_HELD_DESKTOP to the folder of the desktop}" "${flags[@]}" "$binary" "${arguments[@]}"
    elif [ "$lister" = - ]; then
      exec "$@"
    else
      exec bash "$lister" "$@"
    fi
    ;;
  *)
    echo "usage: held_desktop.sh start DESKTOP FOLDER [VARIANT] | run FOLDER PROGRAM ARGS... | stop FOLDER | case LISTER PROGRAM ARGS..." >&2
    exit 2
    ;;
esac
