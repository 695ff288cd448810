#!/bin/bash
# Runs the backend contract's suite (tests/conformance) on the Wayland backend, on headless sway
# as the desktop's user, with a record and a guard of its own.
# Usage: conformance.sh CONFORMANCE_WAYLAND_BINARY (CONFORMANCE_FILTER: a GoogleTest filter, to run some cases)
unset VORTRANE_POINTER  # the suite's driver brings a pointer of its own
# sway draws the cursor into the screen the suite reads back: hidden once the pointer rests.
SWAY_CONFIG="seat * hide_cursor 100"
source "$(dirname "$0")/lib.sh"
binary=${1:?the conformance_wayland binary}
start_desktop
cp "$binary" "$WORK/conformance"
[ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK/conformance"
# The board's case reads the switch: a tick of a minute keeps its intro still. The last
# argument checks that arguments arrive as UTF-8.
as_user ${CONFORMANCE_FILTER:+GTEST_FILTER="$CONFORMANCE_FILTER"} "$WORK/conformance" -Tovik 60000 "日本語 と空白"
