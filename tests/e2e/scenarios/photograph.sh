#!/bin/bash
# The photograph on any desktop: the board shows the desktop the game started on, pixel for pixel, with no trace of the start-up box, above the Click bar.
# Usage: DESKTOP=... photograph.sh [VARIANT]   (one of the desktop's own ways to run: a scale, a
# compositor, another way to photograph; see its start_desktop)
source "$(dirname "$0")/words.sh"

start_desktop "${1:-}"
pin_photograph_way
# An interval of 0 never ticks, so desktop A stays at full size over the board.
start_to_board -Tovik 0
note "board shown${1:+ ($1)}"

# Another desktop from now on: a match can only come from the game's own picture.
make_desktop_picture "$WORK/other.png" 2
show_desktop "$WORK/other.png"

expect_photograph
expect_board "$TITLE" "in play"
photograph_checks
echo "PASS: photograph on $DESKTOP${1:+ ($1)}"
