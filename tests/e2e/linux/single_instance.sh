#!/bin/bash
# One copy at a time per user and score record: a second copy stops with the "VT - mutex" box
# whatever display, X server or session it is started on and however its environment names
# the record's folder; a killed copy does not block the next; and where the record's folder
# belongs to another user, the copies still keep each other out.
source "$(dirname "$0")/lib.sh"

# The X server listens on TCP too, so one copy can reach it as 127.0.0.1:N beside :N.
start_desktop -listen tcp
first_display=$DISPLAY

# A second X server with a window manager of its own: a display that shares nothing with the first.
first_server=$DT_XVFB_PID
first_wm=$DT_WM_PID
dt_start_x 640x480x24 "$WORK/xvfb2.log" || fail "the second X server did not start: $(cat "$WORK/xvfb2.log")"
second_display=$DISPLAY
second_server=$DT_XVFB_PID
OTHER_PIDS="$OTHER_PIDS $second_server"
dt_start_wm "$WORK/openbox2.log" || fail "openbox did not start on the second X server: $(cat "$WORK/openbox2.log")"
OTHER_PIDS="$OTHER_PIDS $DT_WM_PID"
DISPLAY=$first_display DT_XVFB_PID=$first_server DT_WM_PID=$first_wm

start_to_board -Tovik 0
first=$GAME_PID
OTHER_PIDS="$OTHER_PIDS $first"

# second_copy_is_refused WHAT DISPLAY ENVIRONMENT...: a copy started on DISPLAY with these
# variables set (or unset, with -u NAME) shows the stop box there, ends with code 0, and
# leaves the first copy as it was.
second_copy_is_refused() {
  local what=$1 display=$2
  shift 2
  env XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_HOME="$WORK/data" DISPLAY="$display" env "$@" "$GAME" >>"$GAME_LOG" 2>&1 &
  GAME_PID=$!
  DISPLAY=$display answer_box '^VT - mutex$' Return
  expect_exit 10 0
  kill -0 "$first" 2>/dev/null || fail "the first copy ended ($what)"
  viewable "$BOARD" || fail "the first copy's board left the screen ($what)"
  note "refused: $what"
}

mkdir -m 700 "$WORK/other-runtime" "$WORK/home" "$WORK/home/.local"
ln -s "$WORK/data" "$WORK/home/.local/share"
ln -s "$WORK/data" "$WORK/data-link"
number=${first_display#:}
second_copy_is_refused "another X server" "$second_display"
second_copy_is_refused "the same X server reached over TCP" "127.0.0.1:$number"
second_copy_is_refused "the display spelled with its screen" "$first_display.0"
second_copy_is_refused "another session and runtime folder" "$first_display" \
  XDG_RUNTIME_DIR="$WORK/other-runtime" XDG_SESSION_ID=other
second_copy_is_refused "no runtime folder" "$first_display" -u XDG_RUNTIME_DIR
second_copy_is_refused "the data folder through a link" "$second_display" XDG_DATA_HOME="$WORK/data-link"
second_copy_is_refused "the default data folder of the same home" "$second_display" -u XDG_DATA_HOME HOME="$WORK/home"
expect_on_top "$BOARD" "after the second copies stopped"

# Killed outright, the first copy holds nothing the next start would wait for; its lock file
# stays and is taken again.
lock="$WORK/data/Telquarin/QX-Nembrolix/VT - mutex.lock"
[ -f "$lock" ] || fail "no lock file at $lock"
kill -9 "$first"
wait "$first" 2>/dev/null || true
start_game -Tovik 0
box=$(wait_window '^QX-Nembrolix Vortrane - Warning!$' 15)
[ -z "$(find_window '^VT - mutex$')" ] || fail "the copy after kill -9 was refused"
note "started after kill -9 of the holder"

if [ "$(id -u)" = 0 ]; then
  # The record's folder of another user gives no lock this user can trust: the copies keep
  # each other out without it, on any display.
  dt_kill "$GAME_PID"
  wait "$GAME_PID" 2>/dev/null || true
  chown 65534:65534 "$WORK/data/Telquarin/QX-Nembrolix"
  start_to_board -Tovik 0
  first=$GAME_PID
  OTHER_PIDS="$OTHER_PIDS $first"
  second_copy_is_refused "the record's folder of another user, another X server" "$second_display"
else
  note "skipped: a record folder of another user takes root to make"
  press_in "$box" Return
fi
dt_stop_pid "$second_server"
echo "PASS: single instance"
