#!/bin/bash
# Installation: cmake --install lays out the program in games/, a valid menu entry that starts it there, the icon, the AppStream metadata, the manual page and the documents.
# Usage: install.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
# A prefix with a space, which the menu entry's Exec must quote.
prefix=$(mktemp -d)/"my games"
trap 'rm -rf "$(dirname "$prefix")"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in games/vortrane share/applications/vortrane.desktop share/icons/hicolor/scalable/apps/vortrane.svg \
  share/metainfo/invalid.telquarin.vortrane.metainfo.xml share/man/man6/vortrane.6.gz \
  share/doc/vortrane/copyright share/doc/vortrane/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/games/vortrane" ] || fail "the installed game is not executable"
[ ! -e "$prefix/bin" ] || fail "something was installed to bin/: $(ls "$prefix/bin")"
entry="$prefix/share/applications/vortrane.desktop"
grep -qx 'Categories=Game;ArcadeGame;' "$entry" || fail "menu entry without the game categories"
grep -qxF "Exec=\"$prefix/games/vortrane\"" "$entry" ||
  fail "menu entry does not start the installed game: $(grep '^Exec=' "$entry")"
# KWin lets the programs its installed menu entries name take its silent screenshot.
grep -qx 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' "$entry" || fail "menu entry without KWin's screenshot key"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
else
  echo "note: desktop-file-validate not installed (desktop-file-utils); entry not validated"
fi
echo "PASS: install"
