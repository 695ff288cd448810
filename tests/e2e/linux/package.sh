#!/bin/bash
# The .deb as a distribution would take it: clean for lintian, valid AppStream metadata and menu entry, exactly the files it should hold, its runtime packages, a changelog of its own version.
# Usage: package.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
export LC_ALL=C.UTF-8
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian appstreamcli desktop-file-validate; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps package)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(find "$work/package" -maxdepth 1 -name 'vortrane_*.deb' -print -quit)
[ -n "$deb" ] || fail "cpack made no vortrane_*.deb"

# Debian's checker: no error and no warning; its informational notes may stay.
if ! lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian rejects the package:
$(cat "$work/lintian.log")"
fi
grep -v 'running with root privileges' "$work/lintian.log" || true

# Exactly these files, root's, with these modes; every folder root's and 0755.
expected="-rwxr-xr-x root/root ./usr/games/vortrane
-rw-r--r-- root/root ./usr/share/applications/vortrane.desktop
-rw-r--r-- root/root ./usr/share/doc/vortrane/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/vortrane/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/vortrane.svg
-rw-r--r-- root/root ./usr/share/man/man6/vortrane.6.gz
-rw-r--r-- root/root ./usr/share/metainfo/invalid.telquarin.vortrane.metainfo.xml"
listing=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
expected=$(sort <<<"$expected")
files=$(grep -v '^d' <<<"$listing" | sort)
[ "$files" = "$expected" ] || fail "the package's files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$files") || true)"
odd_folders=$(grep '^d' <<<"$listing" | grep -v '^drwxr-xr-x root/root ' || true)
[ -z "$odd_folders" ] || fail "folders not root's or not 0755: $odd_folders"

depends=$(dpkg-deb -f "$deb" Depends)
# Both platform plugins: the game runs on X11 and on Wayland.
for package in libqt6widgets6 libqt6gui6 libqt6dbus6 libwayland-client0 qt6-qpa-plugins qt6-wayland fonts-vlgothic; do
  grep -q "$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done
# Through the portal most Wayland desktops let the game photograph the screen.
grep -q xdg-desktop-portal <<<"$(dpkg-deb -f "$deb" Recommends)" || fail "the package does not recommend the desktop portal"

root="$work/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/vortrane.desktop"
grep -qx 'Exec=/usr/games/vortrane' "$entry" || fail "menu entry does not start /usr/games/vortrane: $(grep '^Exec=' "$entry")"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"

metainfo="$root/usr/share/metainfo/invalid.telquarin.vortrane.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metadata"
# The tree as installed: the launchable menu entry is there too.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"

gzip -dc "$root/usr/share/doc/vortrane/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
package_version=$(dpkg-deb -f "$deb" Version)
[ "$changelog_version" = "$package_version" ] ||
  fail "the changelog's latest entry is $changelog_version, the package $package_version"
metainfo_version=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$metainfo_version" = "$package_version" ] ||
  fail "the metadata's latest release is $metainfo_version, the package $package_version"
echo "PASS: package"
