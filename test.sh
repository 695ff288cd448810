#!/usr/bin/env bash
# Builds everything and runs every test: shellcheck on every shell script, the C++ layout
# (clang-format), the benchmark's targets as the README quotes them, unit and scenario tests, the
# same under the sanitizers, the Linux desktop end-to-end tests (X11 and Wayland), the checks of
# the packages (the Debian package built the Debian way in build/deb), each fuzz target for a
# short while, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")"

groups=(build game deb e2e wayland desktops package fuzz lint)
[[ -f platform/win32/CMakeLists.txt ]] && groups+=(windows)
scripts/install-deps "${groups[@]}"

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON
jobs=2
failed=0

echo "=== shell scripts: shellcheck"
mapfile -t scripts < <(find . -path ./build -prune -o -type f \( -name '*.sh' -o -path './scripts/*' \
  -o -path ./.ci/run \) -print)
shellcheck "${scripts[@]}" || failed=1
echo "=== benchmark targets: the README quotes bench/targets.md"
bench/report.sh --check-readme README.md || failed=1
echo "=== C++ layout: clang-format"
find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format-14 --dry-run -Werror || failed=1

run_preset() {
  local preset=$1
  echo "=== $preset: build"
  cmake --preset "$preset" -DVORTRANE_WERROR=$werror >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs" || failed=1
}

run_preset linux
echo "=== Debian package: build (build/deb) and check"
if scripts/build-deb build/deb; then
  bash tests/e2e/linux/package.sh build/deb || failed=1
else
  failed=1
fi
run_preset asan
run_preset fuzz
if [[ -f platform/win32/CMakeLists.txt ]] && grep -q '"windows"' CMakePresets.json; then
  run_preset windows
fi

# Two more package builds at other paths, compared byte for byte: ten minutes, so only when asked.
if [[ "${VORTRANE_REPRODUCIBLE:-}" == 1 ]]; then
  echo "=== reproducible builds"
  tests/reproducible.sh || failed=1
fi

if [[ $failed -ne 0 ]]; then
  echo "Some tests failed." >&2
  exit 1
fi
echo "All tests passed."
