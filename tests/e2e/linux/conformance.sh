#!/bin/bash
# Runs the backend contract's suite (tests/conformance) on the Qt backend, on a private X server
# with a window manager, with a record and a guard of its own.
# Usage: conformance.sh CONFORMANCE_QT_BINARY
source "$(dirname "$0")/lib.sh"
binary=${1:?the conformance_x11 binary}
start_desktop
# The board's case reads the switch: a tick of a minute keeps its intro still. The last
# argument checks that arguments arrive as UTF-8.
XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_HOME="$WORK/data" "$binary" -Tovik 60000 "日本語 と空白"
