#!/bin/bash
# GNOME's question "Allow Applications to Take Screenshots?", answered by the player in its own dialog: Allow plays; Deny is refused with advice that, followed, brings the question back.
# Usage: gnome_permission.sh allow|deny
DESKTOP=gnome
GNOME_ASKS=1
source "$(dirname "$0")/../scenarios/words.sh"
answer=${1:?allow or deny}

# dialog_button NAME: the middle of GNOME's dialog button (Deny on the left, Allow on the
# right), found on the screen: the dialog is grey and white, centred, its buttons along its
# bottom; around it the dimmed desktop keeps the noise's colours.
grey_run() { # FILE: a row or column of pixels, "INDEX GREY" per line (GREY 1 where it has no colour)
  convert "$1" -depth 8 txt:- | awk -F'[,:() ]+' 'NR > 1 {
    r = $3; g = $4; b = $5
    d1 = r - g; d2 = g - b; if (d1 < 0) d1 = -d1; if (d2 < 0) d2 = -d2
    print (NR - 2), (d1 < 8 && d2 < 8) ? 1 : 0 }'
}
dialog_button() {
  local cx=$((SCREEN_W / 2)) cy=$((SCREEN_H / 2)) left right bottom x
  shoot "$WORK/dialog.png"
  convert "$WORK/dialog.png" -crop "${SCREEN_W}x1+0+$cy" +repage "$WORK/row.png"
  read -r left right < <(grey_run "$WORK/row.png" | awk -v c="$cx" '
    {grey[$1] = $2} END {l = c; while (l > 0 && grey[l - 1]) l--; r = c; while (grey[r + 1]) r++; print l, r}')
  # The dialog lies in the middle; the game's note, a window of its own, does not.
  [ $((right - left)) -gt 200 ] && [ $(((cx - left) - (right - cx))) -le 4 ] && [ $(((right - cx) - (cx - left))) -le 4 ] || return 1
  # The bottom is found down Allow's middle: Deny, focused, has a coloured ring.
  x=$(((cx + right) / 2))
  convert "$WORK/dialog.png" -crop "1x${SCREEN_H}+$x+0" +repage "$WORK/column.png"
  bottom=$(grey_run "$WORK/column.png" | awk -v c="$cy" '
    {grey[$1] = $2} END {b = c; while (grey[b + 1]) b++; print b}')
  [ "$bottom" -gt "$cy" ] || return 1
  [ "$1" = allow ] || x=$(((left + cx) / 2))
  echo "$x $((bottom - 15))"
}

# asked_and_answered NAME: the game says the desktop will ask, the dialog comes, the pointer
# presses NAME in it.
asked_and_answered() {
  retry_until 15 grep -q '^vortrane-note ' "$GAME_LOG" || fail "the game did not say that GNOME will ask"
  local at last=
  # GNOME's dialog grows into place: a button is where two looks in a row find it.
  dialog_up() {
    at=$(dialog_button "$1") || { last=; return 1; }
    [ "$at" = "$last" ] && return 0
    last=$at
    sleep 0.2
    return 1
  }
  retry_until 15 dialog_up "$1" || fail "GNOME's dialog did not come"
  note "GNOME asks; $1 pressed at $at"
  # shellcheck disable=SC2086  # "X Y"
  click_at $at
  park_pointer
}

plays() {
  retry_until 20 board_shown "$TITLE" || fail "the board was not shown after Allow"
  # The photograph shows the desktop as it was, with neither the game's note nor GNOME's dialog.
  local height=$((SCREEN_H - 17))
  convert "$WORK/desktop.png" -crop "${SCREEN_W}x$height+0+0" +repage -depth 8 "$WORK/expected.ppm"
  matches() {
    capture "$WORK/shown.ppm" 0 0 "$SCREEN_W" "$height"
    [ "$(differing_pixels "$WORK/shown.ppm" "$WORK/expected.ppm")" = 0 ]
  }
  retry_until 5 matches || fail "$(differing_pixels "$WORK/shown.ppm" "$WORK/expected.ppm") pixels of the board differ from the desktop"
  local stored
  stored=$(as_user dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.Lookup \
    string:screenshot string:screenshot)
  grep -q '"yes"' <<<"$stored" || fail "GNOME did not remember Allow: $stored"
  close_board
  answer_box ヘタレ Return
  answer_box VT Return
  expect_exit 10 0
}

start_desktop
start_game -Tovik 0
answer_box "$WARNING" Return
case "$answer" in
  allow)
    asked_and_answered allow
    plays
    ;;
  deny)
    asked_and_answered deny
    retry_until 10 box_open "$TITLE" || fail "no refusal after Deny"
    # The advice names the command that makes GNOME ask again: the player runs it.
    command=$(grep -m1 '^gdbus call ' "$GAME_LOG") || fail "the refusal gives no command: $(grep -v '^vortrane-' "$GAME_LOG")"
    answer_box "$TITLE" Return
    expect_exit 10 1
    expect_no_record
    # Remembered, the refusal comes at once the next time, with the same advice.
    start_game -Tovik 0
    answer_box "$WARNING" Return
    retry_until 2 box_open "$TITLE" || fail "the remembered refusal did not come at once"
    grep -qF "$command" "$GAME_LOG" || fail "the remembered refusal gives other advice"
    answer_box "$TITLE" Return
    expect_exit 10 1
    note "running: $command"
    as_user bash -c "$command" >/dev/null || fail "the advice's command failed"
    start_game -Tovik 0
    answer_box "$WARNING" Return
    asked_and_answered allow
    plays
    ;;
  *) fail "no answer called $answer" ;;
esac
echo "PASS: GNOME's question answered $answer"
