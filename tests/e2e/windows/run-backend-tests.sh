#!/usr/bin/env bash
# Runs the Windows backend's conformance tests under Wine on a private X display in a fresh
# prefix; with a DPI other than 96, at that system DPI on a 1536 x 1152 screen. GTEST_FILTER and
# the other GTEST_ variables reach the program; arguments do not, since the tests check them.
set -euo pipefail
source "$(dirname "$0")/wine-lib.sh"

exe=${1:?usage: run-backend-tests.sh conformance_win32.exe [DPI]}
dpi=${2:-96}
vt_require_tools wine wineserver Xvfb
vt_environment

work=$(mktemp -d "${TMPDIR:-/tmp}/vortrane-backend.XXXXXX")
cleanup() {
  vt_stop_server
  vt_stop_display
  rm -rf "$work"
}
trap cleanup EXIT

vt_new_prefix "$work/prefix" "$dpi"
if ((dpi == 96)); then vt_start_display 1024x768x24; else vt_start_display 1536x1152x24; fi
vt_warm_prefix
# The arguments are checked by the tests: a switch, a number and UTF-8 with a space. The switch
# sets the board's timer to that number of milliseconds, so it never ticks in a case.
# Output goes to a file: a pipe could be held open by a process the program started.
status=0
timeout 120 "$VT_WINE" "$exe" -Tovik 60000 "日本語 と空白" </dev/null >"$work/output" 2>&1 || status=$?
tr -d '\r' <"$work/output"
((status != 124)) || vt_log "FAIL: the tests did not end within 120 s"
exit "$status"
