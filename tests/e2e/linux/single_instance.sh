#!/bin/bash
# One copy at a time per user and X server: a second copy stops with the "VT - mutex" box
# whatever its environment says about folders or spells the display, and a killed copy does
# not block the next.
source "$(dirname "$0")/lib.sh"

start_desktop
# The first copy's runtime folder is one anyone may write to.
mkdir -m 1777 "$WORK/shared"
GAME_RUNTIME_DIR="$WORK/shared" start_to_board -Tovik 0
first=$GAME_PID
OTHER_PIDS=$first

# second_copy_is_refused WHAT ENVIRONMENT...: a copy started with these variables set (or
# unset, with -u NAME) shows the stop box, ends, and leaves the first copy as it was.
second_copy_is_refused() {
  local what=$1
  shift
  env XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_HOME="$WORK/data" env "$@" "$GAME" >>"$GAME_LOG" 2>&1 &
  GAME_PID=$!
  answer_box '^VT - mutex$' Return
  expect_exit 10 0
  kill -0 "$first" 2>/dev/null || fail "the first copy ended ($what)"
  viewable "$BOARD" || fail "the first copy's board left the screen ($what)"
  note "refused: $what"
}

mkdir -m 775 "$WORK/group-writable"
mkdir -m 500 "$WORK/read-only"
mkdir -m 700 "$WORK/tmp"
second_copy_is_refused "a private runtime folder of its own"
second_copy_is_refused "a group-writable runtime folder" XDG_RUNTIME_DIR="$WORK/group-writable"
second_copy_is_refused "a read-only runtime folder" XDG_RUNTIME_DIR="$WORK/read-only"
if [ "$(id -u)" = 0 ]; then
  # Where a runtime folder is missing, the fallback in the temporary folder belongs to another user.
  mkdir -m 700 "$WORK/tmp/vortrane-0"
  chown 65534:65534 "$WORK/tmp/vortrane-0"
  second_copy_is_refused "no runtime folder, and a fallback folder of another user" \
    -u XDG_RUNTIME_DIR TMPDIR="$WORK/tmp"
else
  second_copy_is_refused "no runtime folder" -u XDG_RUNTIME_DIR TMPDIR="$WORK/tmp"
fi
second_copy_is_refused "the display spelled with its screen" DISPLAY="$DISPLAY.0"
expect_on_top "$BOARD" "after the second copies stopped"

# Killed outright, the first copy holds nothing the next start would wait for.
kill -9 "$first"
wait "$first" 2>/dev/null || true
start_game -Tovik 0
wait_window '^QX-Nembrolix Vortrane - Warning!$' 15 >/dev/null
[ -z "$(find_window '^VT - mutex$')" ] || fail "the copy after kill -9 was refused"
echo "PASS: single instance"
