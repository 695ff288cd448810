# The desktop helpers every harness shares: the end-to-end desktops, their scenarios and the benchmark.
#
# Used by the scenarios' desktops (X11 in linux/, Wayland in wayland/, Wine in windows/) and by
# bench/measure.sh: a private X server with a window manager, bounded waits, windows and boxes
# found by name and answered, a moving label clicked until its box opens, the game's exit and
# score record, stopping what was started, and the one way a test fails.
#
# Sourcing this file only defines functions (fail, and the others named dt_*): it sets no
# variable, option or trap and starts nothing. What the functions set is named DT_*:
#   DT_XVFB_PID, DT_WM_PID  the X server and the window manager started by dt_start_x and dt_start_wm
#   DT_EXIT                 the exit code collected by dt_wait_exit
# and what they read, when set:
#   DT_FOCUS=click          a box is given the keyboard by a click on its caption bar, for windows
#                           no window manager looks after (otherwise the window manager is asked)
#   DT_WIDEST_BOX           the widest window still taken for a box, in pixels (default 999)
#   E2E_KEEP                a folder where fail leaves a picture of the screen (see fail)
# shellcheck shell=bash

# fail MESSAGE: ends the script with exit code 1, saying why. Where the harness can picture the
# screen (it defines dt_save_screen FILE) and E2E_KEEP names a folder, the screen is kept there
# first, named after E2E_NAME (or the script).
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${E2E_KEEP:-}" ] && declare -F dt_save_screen >/dev/null; then
    dt_save_screen "$E2E_KEEP/${E2E_NAME:-$(basename "$0" .sh)}-failure.png" 2>/dev/null || true
  fi
  exit 1
}

dt_now_ms() { date +%s%3N; }

# dt_retry_until TIMEOUT_S COMMAND...: runs COMMAND every 50 ms until it succeeds; fails after TIMEOUT_S.
dt_retry_until() {
  local deadline=$(($(dt_now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(dt_now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# ---- Processes -----------------------------------------------------------------------------

# dt_stop_pid PID: asked to end, then forced after 2 s; collected when it is a child of this shell.
dt_stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  dt_retry_until 2 dt_ended "$pid" || kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# dt_kill PID...: ended at once, without a word.
dt_kill() {
  local pid
  for pid in "$@"; do kill -9 "$pid" 2>/dev/null || true; done
}

dt_running() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }
dt_ended() { ! kill -0 "$1" 2>/dev/null; }

# dt_wait_exit PID TIMEOUT_S: waits for a child of this shell to end and sets DT_EXIT to its
# exit code; fails after TIMEOUT_S. Not for a command substitution: only the parent can
# collect the code.
# shellcheck disable=SC2034  # DT_EXIT is the caller's to read
dt_wait_exit() {
  dt_retry_until "$2" dt_ended "$1" || return 1
  DT_EXIT=0
  wait "$1" || DT_EXIT=$?
}

# ---- The X server and the window manager ---------------------------------------------------

# dt_start_x WxHxDEPTH LOG [XVFB_ARG...]: Xvfb on a display of its own; sets DISPLAY and
# DT_XVFB_PID, or returns 1. The number is chosen here, free both as a lock file and as an
# abstract socket (which other mount namespaces on the machine share): Xvfb's own search looks
# only at lock files, and a client could end up on someone else's server. The server writes the
# number to fd 3 once it takes clients; one gone at once found the number taken after all.
dt_start_x() {
  local size=$1 log=$2 ready n
  shift 2
  ready=$(mktemp)
  DT_XVFB_PID=""
  for _ in $(seq 30); do
    n=$((100 + RANDOM % 900))
    [ ! -e "/tmp/.X$n-lock" ] || continue
    ! grep "@/tmp/.X11-unix/X$n\$" /proc/net/unix >/dev/null 2>&1 || continue
    : >"$ready"
    # -noreset: otherwise the server resets whenever its last client leaves, refusing whoever
    # connects meanwhile (and dropping the desktop picture).
    Xvfb ":$n" -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset "$@" 3>"$ready" >"$log" 2>&1 &
    DT_XVFB_PID=$!
    for _ in $(seq 200); do
      [ -s "$ready" ] && break 2
      dt_running "$DT_XVFB_PID" || break
      sleep 0.05
    done
    kill -9 "$DT_XVFB_PID" 2>/dev/null || true
    wait "$DT_XVFB_PID" 2>/dev/null || true
    DT_XVFB_PID=""
  done
  rm -f "$ready"
  [ -n "$DT_XVFB_PID" ] || return 1
  export DISPLAY=":$n"
}

# dt_stop_x: the X server asked to stop (it removes its lock file and socket itself), forced after 2 s.
dt_stop_x() {
  dt_stop_pid "${DT_XVFB_PID:-}"
  DT_XVFB_PID=""
}

dt_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null; }

# dt_start_wm LOG: openbox on DISPLAY; sets DT_WM_PID, or returns 1 when it is not up within 20 s.
dt_start_wm() {
  openbox >"$1" 2>&1 &
  # shellcheck disable=SC2034  # read by the caller
  DT_WM_PID=$!
  dt_retry_until 20 dt_wm_ready
}

# ---- Windows and boxes ---------------------------------------------------------------------

# dt_caption_regex CAPTION: a name pattern that matches CAPTION exactly.
dt_caption_regex() { printf '^%s$\n' "$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$1")"; }

# dt_find_windows NAME_REGEX: ids of the viewable windows whose name matches, topmost last.
dt_find_windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }

# dt_find_boxes NAME_REGEX: the same, leaving out what is no box: a window at most 8 pixels wide
# (the application's own window under Wine shares the title) or wider than DT_WIDEST_BOX (the board).
dt_find_boxes() {
  local id width
  for id in $(dt_find_windows "$1"); do
    width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')
    [ "${width:-0}" -gt 8 ] && [ "${width:-0}" -le "${DT_WIDEST_BOX:-999}" ] && echo "$id"
  done
  return 0
}

# dt_wait_window [--box] NAME_REGEX TIMEOUT_S [PID]: prints the id of the topmost viewable
# window (with --box, box) of that name. Returns 1 when none shows in time, 2 when process PID
# has ended meanwhile.
dt_wait_window() {
  local find=dt_find_windows
  [ "$1" != --box ] || { find=dt_find_boxes; shift; }
  local id deadline=$(($(dt_now_ms) + $2 * 1000)) pid=${3:-}
  while :; do
    id=$("$find" "$1" | tail -n1)
    [ -z "$id" ] || break
    [ "$(dt_now_ms)" -lt "$deadline" ] || return 1
    [ -z "$pid" ] || dt_running "$pid" || return 2
    sleep 0.05
  done
  echo "$id"
}

# dt_window_gone NAME_REGEX ID: window ID is no longer a viewable window of that name.
dt_window_gone() { ! dt_find_windows "$1" | grep -qx "$2"; }

# dt_press_in WINDOW KEY: KEY pressed with WINDOW given the keyboard first (see DT_FOCUS).
dt_press_in() {
  if [ "${DT_FOCUS:-}" = click ]; then
    # shellcheck disable=SC2034  # HEIGHT comes with the others from xdotool; only some are read
    local X='' Y='' WIDTH='' HEIGHT=''
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/\1=/p')" || true
    if [ -n "$X" ] && [ -n "$Y" ]; then
      # The caption bar: a click there moves nothing and takes no button.
      xdotool mousemove "$((X + WIDTH / 2))" "$((Y + 8))" click 1 2>/dev/null || true
      sleep 0.3
    fi
    xdotool key "$2" 2>/dev/null || true
  else
    timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus "$1" 2>/dev/null || true
    xdotool key --clearmodifiers "$2"
  fi
}

# dt_answer_box CAPTION_REGEX KEY [TIMEOUT_S [PID]]: waits for the box (15 s unless told; while
# process PID runs, when given), presses KEY in it and waits until that very box has gone:
# another box of the same caption may follow at once. Given the keyboard by a click, a box
# may take the key before it has the keyboard: then the key is pressed once more.
dt_answer_box() {
  local caption=$1 key=$2 timeout=${3:-15} box status=0
  box=$(dt_wait_window --box "$caption" "$timeout" "${4:-}") || status=$?
  [ "$status" != 2 ] || fail "the game ended while waiting for the box '$caption'"
  [ "$status" = 0 ] || fail "no box '$caption' within $timeout s"
  dt_press_in "$box" "$key"
  dt_retry_until 5 dt_window_gone "$caption" "$box" && return 0
  if [ "${DT_FOCUS:-}" = click ]; then
    dt_press_in "$box" "$key"
    dt_retry_until 10 dt_window_gone "$caption" "$box" && return 0
  fi
  fail "the box '$caption' stayed open after $key"
}

# ---- Moving labels -------------------------------------------------------------------------

dt_click() { xdotool mousemove "$1" "$2" click 1; } # X Y

# dt_click_until TIMEOUT_S CLICK OPENED LOCATE [ARG...]: clicks a label that moves until its
# box opens. Each time LOCATE ARG... prints where the label is now ("X Y", or nothing while it
# is out of reach), CLICK X Y presses there, and OPENED is asked for 2 s whether the box has
# opened (a move may beat the click to the label). Returns 1 when no box opened within TIMEOUT_S.
dt_click_until() {
  local deadline=$(($(dt_now_ms) + $1 * 1000)) click=$2 opened=$3 at x y
  shift 3
  while [ "$(dt_now_ms)" -lt "$deadline" ]; do
    at=$("$@") || fail "could not tell where the label is: $*"
    read -r x y <<<"$at" || true
    [ -n "${y:-}" ] || { sleep 0.2; continue; }
    "$click" "$x" "$y"
    dt_retry_until 2 "$opened" && return 0
  done
  return 1
}

# ---- The score record, as the Linux game keeps it ------------------------------------------

# dt_expect_record FILE KACHI MAKE RENSHO RENPAI CHIMIDORO: the record holds each as a REG_DWORD.
dt_expect_record() {
  local file=$1 name expected
  shift
  [ -f "$file" ] || fail "no score record at $file"
  for name in Kachi Make Rensho Renpai Chimidoro; do
    expected=$(printf '"%s"=dword:%08x' "$name" "$1")
    shift
    grep -qixF "$expected" <(tr -d '\r' <"$file") || fail "the record lacks $expected; it holds:
$(cat "$file")"
  done
}

# dt_record_text KACHI MAKE RENSHO RENPAI: a record of these games, as the game writes it.
dt_record_text() {
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n"Kachi"=dword:%08x\n"Make"=dword:%08x\n"Rensho"=dword:%08x\n"Renpai"=dword:%08x\n"Chimidoro"=dword:%08x\n' \
    "$1" "$2" "$3" "$4" $(($1 + $2))
}

# dt_damaged_record_text: a record whose wins are a string where a REG_DWORD belongs.
dt_damaged_record_text() {
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Telquarin\\QX-Nembrolix\\Vortrane]\n"Kachi"="1"\n'
}
