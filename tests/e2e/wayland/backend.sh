#!/bin/bash
# Runs the Wayland backend's checks (backend_test.cpp) on headless sway, as the desktop's user.
# Usage: backend.sh BACKEND_TESTS_BINARY
unset VORTRANE_POINTER  # the checks bring a pointer of their own
source "$(dirname "$0")/lib.sh"
binary=${1:?the wayland_backend_tests binary}
start_desktop
cp "$binary" "$WORK/backend_tests"
[ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK/backend_tests"
as_user "$WORK/backend_tests"
