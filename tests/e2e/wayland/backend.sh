#!/bin/bash
# Runs the Wayland backend's checks (backend_test.cpp) on headless sway, as the desktop's user; then the boxes' check once more with the protocol logged, where every box must have left the screen with no frame callback unanswered.
# Usage: DESKTOP=sway backend.sh BACKEND_TESTS_BINARY
unset VORTRANE_HAND  # the checks bring a pointer of their own
source "$(dirname "$0")/../scenarios/words.sh"
binary=${1:?the wayland_backend_tests binary}
start_desktop
cp "$binary" "$WORK/backend_tests"
[ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK/backend_tests"
as_user "$WORK/backend_tests"
# Qt 6.4.2's wayland plugin frees a frame callback twice, and aborts, when a window is hidden
# just as the compositor answers it. The check above hits that moment only now and then; the
# log shows every window hidden with a callback still open to it.
as_user env WAYLAND_DEBUG=client "$WORK/backend_tests" --gtest_filter='*BoxesAnswered*' >/dev/null 2>"$WORK/protocol.log" ||
  fail "the boxes' check failed with the protocol logged"
awk -f "$(dirname "$0")/frames.awk" "$WORK/protocol.log" || fail "a box left the screen with a frame callback unanswered"
echo "PASS: no box left the screen with a frame callback unanswered"
