#!/usr/bin/env bash
# The Windows program starts on every system it is meant for: it imports only the system's own
# DLLs, and none of the calls that newer versions added for per-monitor DPI (those are looked up
# while it runs; a missing import would stop the program before it starts).
# Usage: imports.sh VORTRANE_EXE OBJDUMP
set -euo pipefail
exe=${1:?vortrane.exe}
objdump=${2:?objdump}
fail() { echo "FAIL: $*" >&2; exit 1; }

table=$("$objdump" -p "$exe") || fail "cannot read the imports of $exe"
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$table" | tr '[:upper:]' '[:lower:]' | sort)
[[ -n $dlls ]] || fail "no imports found in $exe"
for dll in $dlls; do
  case $dll in
  kernel32.dll | user32.dll | gdi32.dll | shell32.dll | advapi32.dll | msvcrt.dll) ;;
  *) fail "$exe imports $dll, not one of the system DLLs every version has" ;;
  esac
done
# The imported names: "vma hint name" lines of the table.
newer=$(awk '/DLL Name:/ { dll = $3 } NF == 3 && $2 ~ /^[0-9]+$/ { print dll ": " $3 }' <<<"$table" |
  grep -E ': ([A-Za-z]*Dpi[A-Za-z]*|[A-Za-z]*DPI[A-Za-z]*)$' || true)
[[ -z $newer ]] || fail "$exe imports DPI calls that older systems lack: $newer"
echo "PASS: imports ($(tr '\n' ' ' <<<"$dlls"))"
