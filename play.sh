#!/usr/bin/env bash
# Builds the game and starts it on the current desktop (X11 or Wayland). Arguments are passed to the game
# (for example: ./play.sh -Tovik 100).
set -euo pipefail
cd "$(dirname "$0")"

# Whether the desktop the game would play on answers, asked before anything is installed or built:
# the Wayland display when WAYLAND_DISPLAY is set (the game then plays there), else the X11 one.
desktop_problem() {
  if [[ -n ${WAYLAND_DISPLAY:-} ]]; then
    local socket=$WAYLAND_DISPLAY
    if [[ $socket != /* ]]; then
      [[ -n ${XDG_RUNTIME_DIR:-} ]] || { echo "WAYLAND_DISPLAY is set but XDG_RUNTIME_DIR, its folder, is not"; return 0; }
      socket=$XDG_RUNTIME_DIR/$socket
    fi
    [[ -S $socket ]] || echo "the Wayland display \"$WAYLAND_DISPLAY\" cannot be reached (no socket $socket)"
    return 0
  fi
  if [[ -z ${DISPLAY:-} ]]; then
    echo "neither WAYLAND_DISPLAY nor DISPLAY is set"
    return 0
  fi
  # [host]:number[.screen]: the local server's socket, in the file system or abstract; else TCP.
  local host=${DISPLAY%:*} number=${DISPLAY##*:}
  number=${number%%.*}
  # shellcheck disable=SC2016  # the TCP check's inner shell expands its own arguments
  if [[ ! $number =~ ^[0-9]+$ ]]; then
    echo "DISPLAY \"$DISPLAY\" names no display"
  elif [[ -z $host || $host == unix ]]; then
    [[ -S /tmp/.X11-unix/X$number ]] || grep -q " @/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null ||
      echo "the X11 display \"$DISPLAY\" cannot be reached (no server listens on /tmp/.X11-unix/X$number)"
  elif ! timeout 3 bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$host" $((6000 + number)) 2>/dev/null; then
    echo "the X11 display \"$DISPLAY\" cannot be reached"
  fi
}
problem=$(desktop_problem)
if [[ -n $problem ]]; then
  echo "The game needs a desktop: $problem. Start ./play.sh from a terminal of an X11 or Wayland desktop session." >&2
  exit 1
fi

scripts/install-deps build game
cmake --preset linux >/dev/null
cmake --build --preset linux -j 2 --target vortrane
exec build/linux/vortrane "$@"
