#!/bin/bash
# The Debian package as scripts/build-deb makes it, checked as the archive would: lintian clean (source and binary), Debian's hardening in the program, exactly the files it should hold, its runtime packages, valid AppStream metadata and menu entry, one version everywhere.
# Usage: package.sh FOLDER   (the folder scripts/build-deb built in: the .changes, the .deb, build.log)
set -euo pipefail
folder=${1:?the package build folder}
export LC_ALL=C.UTF-8
for tool in dpkg-deb dpkg-parsechangelog lintian appstreamcli desktop-file-validate hardening-check blhc; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps package)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

changes=$(find "$folder" -maxdepth 1 -name 'vortrane_*.changes' -print -quit)
deb=$(find "$folder" -maxdepth 1 -name 'vortrane_*.deb' -print -quit)
if [ -z "$changes" ] || [ -z "$deb" ]; then
  fail "no vortrane_*.changes and vortrane_*.deb in $folder (scripts/build-deb makes them)"
fi

# Debian's checker on the source and binary packages: no error and no warning; every
# informational and pedantic note is shown.
if ! lintian --pedantic --display-info --fail-on error,warning "$changes" >"$work/lintian.log" 2>&1; then
  fail "lintian rejects the package:
$(cat "$work/lintian.log")"
fi
grep -v 'running with root privileges' "$work/lintian.log" || true
grep -qE '^Architecture:.* source( |$)' "$changes" || fail "the build made no source package for lintian to check"

# The compiler and linker lines of the build carry Debian's flags, and the program shows them
# (stack clash probes show only in functions with large frames; control-flow enforcement
# needs start files that this Debian's C library does not mark).
if [ -f "$folder/build.log" ]; then
  blhc "$folder/build.log" >"$work/blhc.log" 2>&1 || fail "the build's flags miss Debian's:
$(head -20 "$work/blhc.log")"
else
  echo "note: no build.log beside the package; the build's flags are not checked"
fi
root="$work/root"
dpkg-deb -x "$deb" "$root"
hardening=$(hardening-check "$root/usr/games/vortrane" 2>&1 || true)
echo "$hardening"
for feature in 'Position Independent Executable' 'Stack protected' 'Fortify Source functions' \
  'Read-only relocations' 'Immediate binding'; do
  grep -q "^ $feature: .*yes" <<<"$hardening" || fail "the program lacks: $feature"
done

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

# What the program links (found by dpkg-shlibdeps) and what it loads that no link shows: both
# platform plugins, for it plays on X11 and on Wayland, and the Japanese font.
# The package names of a relation field, one a line, without versions.
names() { dpkg-deb -f "$deb" "$1" | tr ',' '\n' | sed 's/([^)]*)//; s/^ *//; s/ *$//'; }
depends=$(names Depends)
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libwayland-client0 libxcb1 \
  libxcb-render0 qt6-qpa-plugins qt6-wayland fonts-vlgothic; do
  grep -qxF "$package" <<<"$depends" || fail "the package does not depend on $package: $(dpkg-deb -f "$deb" Depends)"
done
# The desktop portal, through which GNOME and most other Wayland desktops let the game
# photograph the screen, and Qt's own translations for the buttons of its boxes.
recommends=$(names Recommends)
for package in xdg-desktop-portal qt6-translations-l10n; do
  grep -qxF "$package" <<<"$recommends" || fail "the package does not recommend $package: $(dpkg-deb -f "$deb" Recommends)"
done

entry="$root/usr/share/applications/vortrane.desktop"
grep -qx 'Exec=/usr/games/vortrane' "$entry" || fail "menu entry does not start /usr/games/vortrane: $(grep '^Exec=' "$entry")"
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$entry" || fail "menu entry without KWin's screenshot key"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"

# With the network checks: the metadata names nothing that would need the network to check.
metainfo="$root/usr/share/metainfo/invalid.telquarin.vortrane.metainfo.xml"
appstreamcli validate "$metainfo" || fail "appstreamcli rejects the metadata"
# The tree as installed: the launchable menu entry is there too.
appstreamcli validate-tree "$root" || fail "appstreamcli rejects the installed tree"

# The licence of the protocol whose generated code is in the program.
copyright="$root/usr/share/doc/vortrane/copyright"
grep -qx 'Files: platform/qt/protocols/wlr-screencopy-unstable-v1.xml' "$copyright" ||
  fail "the copyright file does not name the screen copy protocol's licence"

gzip -dc "$root/usr/share/doc/vortrane/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
package_version=$(dpkg-deb -f "$deb" Version)
[ "$changelog_version" = "$package_version" ] ||
  fail "the changelog's latest entry is $changelog_version, the package $package_version"
metainfo_version=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$metainfo_version" = "$package_version" ] ||
  fail "the metadata's latest release is $metainfo_version, the package $package_version"
echo "PASS: package"
