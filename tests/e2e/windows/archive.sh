#!/usr/bin/env bash
# The Windows release archive: one folder holding exactly the built vortrane.exe, with the game's icon among its resources, a README in UTF-8 with a byte order mark and Windows line ends that tells where the score is kept, and the licence.
# Usage: archive.sh BUILD_DIR VORTRANE_EXE LICENSE
set -euo pipefail
build=${1:?build directory}
exe=${2:?vortrane.exe}
license=${3:?LICENSE}
export LC_ALL=C.UTF-8
svg=$(dirname "$0")/../../../dist/linux/vortrane.svg
for tool in wrestool icotool rsvg-convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/install-deps windows)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  fail "cpack failed: $(cat "$work/cpack.log")"
archive=$(find "$work/package" -maxdepth 1 -name 'vortrane-*-win64.zip' -print -quit)
[ -n "$archive" ] || fail "cpack made no vortrane-*-win64.zip"
top=$(basename "$archive" .zip)

listing=$(cmake -E tar tf "$archive" | grep -v '/$' | sort)
expected=$(printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/vortrane.exe")
[ "$listing" = "$expected" ] || fail "the archive holds other files than expected:
$(diff <(echo "$expected") <(echo "$listing") || true)"

mkdir "$work/out"
(cd "$work/out" && cmake -E tar xf "$archive")
out="$work/out/$top"
cmp -s "$out/vortrane.exe" "$exe" || fail "the archive's vortrane.exe is not the one built"

# The icon Explorer, the taskbar and Alt+Tab show: the first icon group, id 1, which the
# windows' classes load too; the Linux icon's picture at every size from 16 to 256 pixels.
wrestool -x --type=14 --name=1 "$out/vortrane.exe" >"$work/group.ico" 2>/dev/null || true
[ -s "$work/group.ico" ] || fail "vortrane.exe has no icon group with id 1: $(wrestool -l "$out/vortrane.exe" 2>&1)"
sizes=$(icotool -l "$work/group.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' | sort -n | tr '\n' ' ')
[ "$sizes" = "16x16 24x24 32x32 48x48 64x64 128x128 256x256 " ] || fail "the icon's pictures are $sizes"
mkdir "$work/icon"
icotool -x -o "$work/icon" "$work/group.ico"
rsvg-convert -w 256 -h 256 -o "$work/linux-256.png" "$svg"
largest=$(find "$work/icon" -name '*_256x256x32.png' -print -quit)
cmp -s "$largest" "$work/linux-256.png" || fail "the icon's 256-pixel picture is not the Linux icon's"

# Windows text: CRLF line ends, no bare LF; the licence is the project's own.
for text in README.txt LICENSE.txt; do
  bare=$(grep -c -v $'\r$' "$out/$text" || true)
  [ "$bare" = 0 ] || fail "$text has $bare lines without a Windows line end"
done
tr -d '\r' <"$out/LICENSE.txt" | cmp -s - "$license" || fail "LICENSE.txt is not the project's LICENSE"

readme="$out/README.txt"
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt does not start with a UTF-8 byte order mark"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1 || fail "README.txt is not valid UTF-8"
for line in 'HKEY_CURRENT_USER\Software\Telquarin\QX-Nembrolix\Vortrane' \
  'reg delete "HKCU\Software\Telquarin\QX-Nembrolix\Vortrane" /f' 'リタイア' '-Tovik' \
  'Japanese Supplemental Fonts'; do
  grep -qF -- "$line" "$readme" || fail "README.txt does not mention: $line"
done
echo "PASS: archive"
