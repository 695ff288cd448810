#!/usr/bin/env bash
# Reproducible builds: the Debian package built twice, from copies of the tree at two different
# paths, gives byte-identical .deb files (the program's debug symbols too), and so does the
# Windows vortrane.exe. About ten minutes on two cores: run by VORTRANE_REPRODUCIBLE=1 ./test.sh
# or on its own. Shows the differences with diffoscope.
# Usage: tests/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
export LC_ALL=C.UTF-8
groups=(build game deb reproducible)
[[ -f platform/win32/CMakeLists.txt ]] && groups+=(windows)
scripts/install-deps "${groups[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
failed=0

# Two places that differ in length and depth.
first=$work/a
second=$work/second-place/deeper
mkdir -p "$first" "$second"

differ() {
  echo "FAIL: $1 and $2 differ" >&2
  diffoscope --text - "$1" "$2" | head -n 60 >&2 || true
  failed=1
}

for place in "$first" "$second"; do
  echo "=== the Debian package, built in $place/deb"
  "$source/scripts/build-deb" "$place/deb" >/dev/null || fail "the package build in $place failed"
done
found=0
for deb in "$first"/deb/*.deb; do
  found=1
  other=$second/deb/$(basename "$deb")
  [[ -f $other ]] || fail "the second build made no $(basename "$deb")"
  if cmp -s "$deb" "$other"; then echo "same: $(basename "$deb")"; else differ "$deb" "$other"; fi
done
((found)) || fail "the package builds made no .deb"

if [[ -f platform/win32/CMakeLists.txt ]]; then
  for place in "$first" "$second"; do
    # The package build's copy of the tree, built for Windows in its own folder.
    tree=$(find "$place/deb" -mindepth 1 -maxdepth 1 -type d -name 'vortrane-*' -print -quit)
    echo "=== vortrane.exe, built in $tree/build/windows"
    (cd "$tree" && cmake --preset windows -DVORTRANE_TESTS=OFF >/dev/null &&
      cmake --build --preset windows -j 2 --target vortrane >/dev/null) || fail "the Windows build in $tree failed"
  done
  exes=("$first"/deb/vortrane-*/build/windows/vortrane.exe "$second"/deb/vortrane-*/build/windows/vortrane.exe)
  if cmp -s "${exes[0]}" "${exes[1]}"; then echo "same: vortrane.exe"; else differ "${exes[0]}" "${exes[1]}"; fi
fi

((failed == 0)) || exit 1
echo "PASS: reproducible"
