# The scenarios' words on Wayland: sway, GNOME, KDE or weston, headless, run by an unprivileged user, the game as that user.
#
# Sourced by ../scenarios/words.sh when DESKTOP is sway, gnome, kde or weston (see there for what
# each word means). sway refuses to run as root: run as root (as CI does), the tests make a system
# user of their own and run the desktop, its helpers and the game as that user; run as anyone
# else, as themselves. Every wait has a deadline; on exit every process started here is stopped
# and the test's folder removed.
#
# The desktops: sway (headless), gnome (gnome-shell --headless), kde (kwin_wayland --virtual) or
# weston (in a window of a virtual X server, whose keyboard is the only way to give it keys). The
# test's hand (hand.cpp) moves, presses and types: on sway through a virtual pointer of its own
# and wtype, on GNOME and KDE through the desktop's own input means, where it also photographs
# the screen. On GNOME and KDE the game is installed as a player would install it, and a window
# of the test's own (pattern.cpp) shows the desktop's picture.
# shellcheck shell=bash
# The words (../scenarios/words.sh) read what this sets, and set what it reads:
# shellcheck disable=SC2034,SC2153

set -euo pipefail
export LC_ALL=C.UTF-8

GAME_BUILT=${VORTRANE_BINARY:-}
DESKTOP=${DESKTOP:?}
HAND_BUILT=${VORTRANE_HAND:-}  # the test's hand; without it sway's seat has no pointer
TEST_USER=vortrane-test

case "$DESKTOP" in
  sway) tools=(sway swaymsg swaybg grim wtype jq) ;;
  gnome) tools=(gnome-shell) ;;
  kde) tools=(kwin_wayland) ;;
  weston) tools=(weston Xvfb xdotool) ;;
  *) echo "FAIL: no desktop called $DESKTOP" >&2; exit 1 ;;
esac
for tool in "${tools[@]}" dbus-daemon dbus-send convert compare setpriv; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/install-deps wayland desktops)"
done
if [ "$DESKTOP" = gnome ] || [ "$DESKTOP" = kde ]; then
  if [ -z "$HAND_BUILT" ] || [ -z "${VORTRANE_PATTERN:-}" ] || [ -z "${VORTRANE_BUILD_DIR:-}" ]; then
    skip "the test's hand and pattern were not built (plasma-wayland-protocols)"
  fi
fi

WORK=$(mktemp -d)
chmod 700 "$WORK"
RUN_AS=()
if [ "$(id -u)" = 0 ]; then
  # One user for every test, made once: tests running side by side take turns.
  if ! id "$TEST_USER" >/dev/null 2>&1; then
    flock /tmp/vortrane-test-user.lock bash -c "id $TEST_USER >/dev/null 2>&1 ||
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin $TEST_USER"
  fi
  RUN_AS=(setpriv --reuid="$(id -u "$TEST_USER")" --regid="$(id -g "$TEST_USER")" --init-groups)
  chown "$TEST_USER:" "$WORK"
fi
STARTED_PIDS=""  # the desktop and its helpers
RECORD="$WORK/data/Telquarin/QX-Nembrolix/Vortrane.reg"
SCREEN_W=${SCREEN_W:-1024}
SCREEN_H=${SCREEN_H:-768}
SCALE=${SCALE:-1}  # the output's scale: SCREEN_W x SCREEN_H logical pixels, SCALE times as many device pixels
PLAY_INTERVAL=500
ANSWER_WAIT=15
TOP_BAND=unseen  # Wayland has no always-on-top band for ordinary windows
# A second copy's box over the first copy's full-screen board: KWin gives it the keyboard; sway
# opens it under the board with no keyboard, and GNOME, as often as not, does the same: left
# alone there, it closes by itself after half a minute.
COPY_BOX=left
[ "$DESKTOP" != kde ] || COPY_BOX=answered
export WAYLAND_DISPLAY="" DBUS_SESSION_BUS_ADDRESS="" SWAYSOCK=""

# as_user COMMAND...: runs COMMAND as the test user, in the test's own session and folders.
# In the background, exec_as_user COMMAND... & replaces the subshell: $! is the command's id.
as_user() {
  "${RUN_AS[@]}" env -i "${USER_ENV[@]}" \
    ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY="$WAYLAND_DISPLAY"} ${SWAYSOCK:+SWAYSOCK="$SWAYSOCK"} \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} "$@"
}
exec_as_user() {
  exec "${RUN_AS[@]}" env -i "${USER_ENV[@]}" \
    ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY="$WAYLAND_DISPLAY"} ${SWAYSOCK:+SWAYSOCK="$SWAYSOCK"} \
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} "$@"
}
case "$DESKTOP" in
  sway) current_desktop=sway ;;
  gnome) current_desktop=GNOME ;;
  kde) current_desktop=KDE ;;
  weston) current_desktop="" ;;  # weston names itself nowhere
esac
USER_ENV=(HOME="$WORK/home" PATH=/usr/local/bin:/usr/bin:/bin "LC_ALL=${GAME_LOCALE:-C.UTF-8}"
  XDG_RUNTIME_DIR="$WORK/runtime" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
  XDG_CACHE_HOME="$WORK/cache" "XDG_CURRENT_DESKTOP=$current_desktop" XDG_SESSION_TYPE=wayland
  XDG_DATA_DIRS="$WORK/prefix/share:/usr/local/share:/usr/share")
in_work() { as_user mkdir -p -m 700 "$@"; }
in_work "$WORK/runtime" "$WORK/data" "$WORK/home" "$WORK/config" "$WORK/cache"
# The test user may not be able to reach the build tree: the game and the hand are copied in.
if [ "$DESKTOP" = sway ] || [ "$DESKTOP" = weston ]; then
  [ -z "$GAME_BUILT" ] || cp "$GAME_BUILT" "$WORK/vortrane"
  GAME="$WORK/vortrane"
else
  # Installed as a player would, so that KWin finds its menu entry and grants it the screen:
  # KWin matches the program's path against the entries' Exec in XDG_DATA_DIRS.
  if ! cmake --install "$VORTRANE_BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/install.log" 2>&1; then
    echo "FAIL: cmake --install failed: $(tail -n 5 "$WORK/install.log")" >&2
    rm -rf "$WORK"
    exit 1
  fi
  GAME="$WORK/prefix/games/vortrane"
  cp "$VORTRANE_PATTERN" "$WORK/pattern"
  # KWin gives its fake input and its screenshot only to programs its menu entries name.
  cat >"$WORK/prefix/share/applications/vortrane-test-hand.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Vortrane test hand
Exec=$WORK/hand
NoDisplay=true
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
EOF
  [ "${#RUN_AS[@]}" = 0 ] || chown -R "$TEST_USER:" "$WORK/prefix" "$WORK/pattern"
fi
[ -z "$HAND_BUILT" ] || cp "$HAND_BUILT" "$WORK/hand"
[ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK"/vortrane "$WORK"/hand 2>/dev/null || true

# Every process whose session is this test's: what the bus started on demand included.
session_pids() {
  local pid
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$WORK/runtime" && echo "$pid"
  done
  return 0
}

# unmount_work: what the session mounted in the test's folders (the document portal's FUSE
# file system at $XDG_RUNTIME_DIR/doc), deepest first.
unmount_work() {
  local mount
  while read -r mount; do
    fusermount3 -u -z "$mount" 2>/dev/null || fusermount -u -z "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
  done < <(awk -v work="$WORK/" 'index($5, work) == 1 {print $5}' /proc/self/mountinfo | sort -r)
}

cleanup() {
  local status=$?
  [ -z "${HAND_FD:-}" ] || exec {HAND_FD}>&- 2>/dev/null || true
  [ -z "${PATTERN_FD:-}" ] || exec {PATTERN_FD}>&- 2>/dev/null || true
  # The X server under weston, asked to stop, removes its lock file and socket itself.
  [ -z "${DT_XVFB_PID:-}" ] || dt_stop_x
  local pids pid more
  pids="${!COPY_LOG[*]} $STARTED_PIDS $(session_pids)"
  # shellcheck disable=SC2086  # a list of ids
  dt_kill $pids
  # What the bus was starting meanwhile (the document portal, which would make its folder and
  # mount it anew) is looked for again until nothing of the session is left.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    more=$(session_pids)
    [ -n "$more" ] || break
    pids="$pids $more"
    # shellcheck disable=SC2086  # a list of ids
    dt_kill $more
    sleep 0.1
  done
  unmount_work
  # Every process gone before its folders go: one still running could write there again.
  for pid in $pids; do dt_retry_until 5 dt_ended "$pid" || true; done
  if [ "$status" -ne 0 ] && [ "$status" -ne "$SKIP" ]; then
    for pid in "${!COPY_LOG[@]}"; do
      [ -s "${COPY_LOG[$pid]}" ] && { echo "--- output of the game ($pid, last lines) ---"; grep -v '^vortrane-control' "${COPY_LOG[$pid]}" | tail -n 40; }
    done
    [ -s "$WORK/$DESKTOP.log" ] && { echo "--- $DESKTOP (last lines) ---"; tail -n 15 "$WORK/$DESKTOP.log"; }
  fi
  rm -rf "$WORK" || { echo "FAIL: the test's folder $WORK could not be removed"; exit 1; }
}
trap cleanup EXIT

dt_save_screen() { # FILE
  [ -n "$WAYLAND_DISPLAY" ] || return 1
  shoot_screen "$WORK/failure.png" && cp "$WORK/failure.png" "$1"
}

make_desktop_picture() { # FILE SEED: noise of the output's size in device pixels
  convert -size "$((SCREEN_W * SCALE))x$((SCREEN_H * SCALE))" -seed "$2" xc: +noise Random -depth 8 "$1"
  [ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$1"
}

# capture FILE X Y W H: the screen's device pixels in that rectangle (logical pixels), as a PPM file.
capture() {
  if [ "$DESKTOP" = sway ]; then
    as_user grim -g "$2,$3 ${4}x$5" "$WORK/capture.png" 2>/dev/null || fail "grim could not read the screen"
    convert "$WORK/capture.png" -depth 8 "$1"
  else
    hand shoot "$WORK/capture.png"
    convert "$WORK/capture.png" -crop "$(($4 * SCALE))x$(($5 * SCALE))+$(($2 * SCALE))+$(($3 * SCALE))" +repage -depth 8 "$1"
  fi
}

# shoot_screen FILE: the whole screen's device pixels.
shoot_screen() {
  if [ "$DESKTOP" = sway ]; then
    as_user grim "$WORK/shot.png" 2>/dev/null || fail "grim could not read the screen"
    cp "$WORK/shot.png" "$1"
  else
    hand shoot "$WORK/shot.png"
    cp "$WORK/shot.png" "$1"
  fi
}

device() { echo $(($1 * SCALE)); }

# show_desktop FILE: the picture on the desktop, pixel for pixel.
show_desktop() {
  SHOWN_PICTURE=$1
  if [ "$DESKTOP" = sway ]; then
    swaymsg_ "output HEADLESS-1 bg $1 center" >/dev/null
  else
    echo "show $1" >&"$PATTERN_FD"
  fi
}

swaymsg_() { as_user swaymsg "$@"; }

# start_desktop [VARIANT]: the desktop with a 1024x768 output, a noise pattern as the desktop
# (each pixel differs from its neighbours, so any shift shows) and the hand. VARIANT, on sway:
#   portal  the photograph through the desktop portal (with pipewire), not the screen copy
#   scale   an output scale of 2: the photograph has the device pixels
#   copies  (any desktop) nothing more: other ways in for a second copy are refuse_copies_elsewhere's
#   suite   for the programs of run_here, which bring a pointer of their own and read back the
#           screen: no hand, and the cursor hidden once the pointer rests
start_desktop() {
  local variant=${1:-}
  case "$DESKTOP:$variant" in
    sway:scale) SCALE=2 ;;
    *: | *:copies) ;;
    sway:portal) ;;
    sway:suite)
      HAND_BUILT=""
      SWAY_CONFIG="seat * hide_cursor 100"
      ;;
    *) fail "no $DESKTOP desktop variant called $variant" ;;
  esac
  case "$DESKTOP" in
    sway) start_sway ;;
    gnome | kde) start_session_desktop ;;
    weston) start_weston ;;
  esac
  if [ "$variant" = portal ]; then
    start_bus
    start_portal
    PHOTOGRAPH_WAYS=portal
  fi
  # Files anywhere the game or the portal could write, from here on, are the game's.
  touch "$WORK/before"
}

# pin_photograph_way: the game photographs the screen the desktop's own way only (unless a
# variant chose another): the screen copy on sway, KWin's own on KDE, the portal on GNOME.
pin_photograph_way() {
  case "$DESKTOP" in
    sway) PHOTOGRAPH_WAYS=${PHOTOGRAPH_WAYS:-screencopy} ;;
    kde) PHOTOGRAPH_WAYS=${PHOTOGRAPH_WAYS:-kwin} ;;
    gnome) PHOTOGRAPH_WAYS=${PHOTOGRAPH_WAYS:-portal} ;;
  esac
}

# start_weston: weston in a window of a virtual X server, on a session bus of its own that
# starts the desktop portal on demand. Keys reach it through the X server.
start_weston() {
  WAYLAND_DISPLAY=wayland-vt
  start_bus session
  dt_start_x "${SCREEN_W}x${SCREEN_H}x24" "$WORK/xvfb.log" || fail "Xvfb did not start"
  STARTED_PIDS="$STARTED_PIDS $DT_XVFB_PID"
  exec_as_user env DISPLAY="$DISPLAY" weston --backend=x11-backend.so --use-pixman --no-config \
    --width="$SCREEN_W" --height="$SCREEN_H" --socket="$WAYLAND_DISPLAY" >"$WORK/weston.log" 2>&1 &
  STARTED_PIDS="$STARTED_PIDS $!"
  retry_until 20 test -S "$WORK/runtime/$WAYLAND_DISPLAY" || fail "weston did not start: $(tail -n 5 "$WORK/weston.log")"
  # Keys go to the X window that has the keyboard: weston's own.
  retry_until 20 xdotool search --class weston >/dev/null || fail "weston's window did not appear"
  xdotool windowfocus "$(xdotool search --class weston | head -n1)" 2>/dev/null || true
}

SWAY_ENV=()
start_sway() {
  cat >"$WORK/sway.conf" <<EOF
xwayland disable
output HEADLESS-1 resolution $((SCREEN_W * SCALE))x$((SCREEN_H * SCALE)) position 0 0 scale $SCALE
${SWAY_CONFIG:-}
EOF
  # SWAY_ENV: more of sway's environment, for the benchmark's counting of what it repaints.
  exec_as_user env "${SWAY_ENV[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$WORK/sway.conf" >"$WORK/sway.log" 2>&1 &
  STARTED_PIDS="$STARTED_PIDS $!"
  # shellcheck disable=SC2034  # read by the benchmark, which sources this file
  SWAY_PID=$!
  local sway=$!
  sway_up() { compgen -G "$WORK/runtime/wayland-?" >/dev/null && compgen -G "$WORK/runtime/sway-ipc.*.sock" >/dev/null; }
  retry_until 20 sway_up || fail "sway did not start: $(tail -n 5 "$WORK/sway.log")"
  kill -0 "$sway" 2>/dev/null || fail "sway ended: $(tail -n 5 "$WORK/sway.log")"
  WAYLAND_DISPLAY=$(basename "$(compgen -G "$WORK/runtime/wayland-?" | head -n1)")
  SWAYSOCK=$(compgen -G "$WORK/runtime/sway-ipc.*.sock" | head -n1)
  swaymsg_ "output HEADLESS-1 resolution $((SCREEN_W * SCALE))x$((SCREEN_H * SCALE)) scale $SCALE" >/dev/null
  make_desktop_picture "$WORK/desktop.png" 1
  DESKTOP_PICTURE=$WORK/desktop.png
  show_desktop "$WORK/desktop.png"
  convert "$WORK/desktop.png" -depth 8 "$WORK/desktop.ppm"
  desktop_shown() {
    capture "$WORK/screen.ppm" 0 0 "$SCREEN_W" "$SCREEN_H"
    [ "$(differing_pixels "$WORK/screen.ppm" "$WORK/desktop.ppm")" = 0 ]
  }
  retry_until 10 desktop_shown || fail "the desktop pattern did not appear on the screen"
  # The seat has a pointer from now on, so the game hears it from its start.
  [ -z "$HAND_BUILT" ] || start_hand
}

# start_session_desktop: GNOME or KDE on a session bus of their own, which starts the desktop
# portal and its backends on demand; the hand, and the pattern as the desktop.
start_session_desktop() {
  # The socket's name is known before the bus starts, so that what the bus starts finds it.
  WAYLAND_DISPLAY=wayland-vt
  start_bus session
  local up
  if [ "$DESKTOP" = kde ]; then
    # A container may refuse the packaged program's file capability: a plain copy runs.
    cp "$(command -v kwin_wayland)" "$WORK/kwin_wayland"
    [ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK/kwin_wayland"
    exec_as_user "$WORK/kwin_wayland" --virtual --width "$SCREEN_W" --height "$SCREEN_H" --socket "$WAYLAND_DISPLAY" \
      --no-lockscreen --no-kactivities >"$WORK/kde.log" 2>&1 &
    up=org.kde.KWin.ScreenShot2
  else
    # GNOME Shell asks logind on the system bus where systemd's seats are: a bus of its own
    # answers for the machine's.
    start_system_bus
    exec_as_user env DBUS_SYSTEM_BUS_ADDRESS="$SYSTEM_BUS" gnome-shell --headless --wayland --no-x11 \
      --wayland-display="$WAYLAND_DISPLAY" --virtual-monitor "${SCREEN_W}x$SCREEN_H" >"$WORK/gnome.log" 2>&1 &
    up=org.gnome.Shell.Screenshot
  fi
  STARTED_PIDS="$STARTED_PIDS $!"
  local desktop=$!
  on_bus() { as_user dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true; }
  retry_until 60 on_bus "$up" || fail "$DESKTOP did not start: $(tail -n 5 "$WORK/$DESKTOP.log")"
  if [ "$DESKTOP" = gnome ]; then
    retry_until 30 on_bus org.gnome.Mutter.RemoteDesktop || fail "GNOME offers no remote desktop: $(tail -n 5 "$WORK/gnome.log")"
  fi
  kill -0 "$desktop" 2>/dev/null || fail "$DESKTOP ended: $(tail -n 5 "$WORK/$DESKTOP.log")"
  start_hand
  make_desktop_picture "$WORK/desktop.png" 1
  SHOWN_PICTURE=$WORK/desktop.png
  DESKTOP_PICTURE=$WORK/desktop.png
  convert "$WORK/desktop.png" -depth 8 "$WORK/desktop.ppm"
  mkfifo "$WORK/pattern.in"
  [ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK/pattern.in"
  exec_as_user "$WORK/pattern" "$WORK/desktop.png" <"$WORK/pattern.in" >"$WORK/pattern.out" 2>&1 &
  STARTED_PIDS="$STARTED_PIDS $!"
  exec {PATTERN_FD}>"$WORK/pattern.in"
  # GNOME Shell starts in its overview, which a key leaves.
  [ "$DESKTOP" != gnome ] || { sleep 1; key Escape; }
  park_pointer
  desktop_shown() {
    capture "$WORK/screen.ppm" 0 0 "$SCREEN_W" "$SCREEN_H"
    [ "$(differing_pixels "$WORK/screen.ppm" "$WORK/desktop.ppm")" = 0 ]
  }
  retry_until 20 desktop_shown || fail "the desktop pattern did not appear on the screen"
  # GNOME asks the player once whether programs may take screenshots; unless the test is
  # about that question, the answer is already in the permission store.
  [ "$DESKTOP" != gnome ] || [ -n "${GNOME_ASKS:-}" ] || allow_screenshots yes
}

# start_hand: the test's hand, told what to do through a pipe.
start_hand() {
  mkfifo "$WORK/hand.in"
  [ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$WORK/hand.in"
  exec_as_user "$WORK/hand" "$DESKTOP" "$SCREEN_W" "$SCREEN_H" <"$WORK/hand.in" >"$WORK/hand.out" 2>&1 &
  STARTED_PIDS="$STARTED_PIDS $!"
  exec {HAND_FD}>"$WORK/hand.in"
  retry_until 20 grep -q '^ready$' "$WORK/hand.out" || fail "the hand did not start: $(cat "$WORK/hand.out")"
  # The compositor draws the cursor into the screen: out of the way in the bottom-right corner.
  [ "$DESKTOP" != sway ] || park_pointer
}

# hand COMMAND: the hand does COMMAND (see hand.cpp); returns once done.
hand() {
  local before answer
  before=$(grep -c -E '^(ok|error)' "$WORK/hand.out" || true)
  echo "$*" >&"$HAND_FD"
  hand_done() { [ "$(grep -c -E '^(ok|error)' "$WORK/hand.out" || true)" -gt "$before" ]; }
  retry_until 15 hand_done || fail "the hand did not do: $*"
  answer=$(grep -E '^(ok|error)' "$WORK/hand.out" | tail -n1)
  [ "$answer" = ok ] || fail "the hand could not do $*: $answer"
}

park_pointer() { hand move $((SCREEN_W - 1)) $((SCREEN_H - 1)); }

point_at() { hand move "$1" "$2"; } # X Y

click_at() { # X Y
  hand move "$1" "$2"
  sleep 0.05
  hand click 1
}

# key KEY: a key pressed and released on the focused window. The pause lets the window take
# the keyboard's keymap first, or the key is lost (on sway the hand pauses itself, between
# making its keyboard and pressing).
key() {
  [ "$DESKTOP" = sway ] || sleep 0.25
  if [ "$DESKTOP" = weston ]; then
    xdotool key "$1"
  elif [ "$DESKTOP" = sway ] && [ -z "${HAND_FD:-}" ]; then
    # A desktop without the hand (the benchmark's): the keys typed as the hand types them.
    as_user wtype -s 250 -k "$1"
  else
    hand key "$1"
  fi
}

# start_system_bus: a bus that stands for the machine's system bus, offering nothing.
start_system_bus() {
  bare_bus_config system >"$WORK/system-bus.conf"
  exec_as_user dbus-daemon --config-file="$WORK/system-bus.conf" --nofork --address="unix:path=$WORK/runtime/system-bus" \
    --print-address >"$WORK/system-bus.out" 2>&1 &
  STARTED_PIDS="$STARTED_PIDS $!"
  retry_until 10 grep -q '^unix:' "$WORK/system-bus.out" || fail "the system bus did not start: $(cat "$WORK/system-bus.out")"
  SYSTEM_BUS="unix:path=$WORK/runtime/system-bus"
}

# bare_bus_config TYPE: a bus's configuration under which it offers no services at all.
bare_bus_config() {
  cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

# allow_screenshots [yes|no]: GNOME's answer to "Allow Applications to Take Screenshots?" for
# every unsandboxed program, as the permission store keeps it once the player answered.
allow_screenshots() {
  as_user dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.PermissionStore \
    /org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore.SetPermission \
    string:screenshot boolean:true string:screenshot string: "array:string:${1:-yes}" >/dev/null ||
    fail "the permission store did not take the answer"
}

# start_bus [bare|session]: a private session bus; bare, it offers no services at all (no portal).
start_bus() {
  local config=(--session)
  if [ "${1:-}" = bare ]; then
    bare_bus_config session >"$WORK/bus.conf"
    config=(--config-file="$WORK/bus.conf")
  fi
  exec_as_user dbus-daemon "${config[@]}" --nofork --address="unix:path=$WORK/runtime/bus" --print-address >"$WORK/bus.out" 2>&1 &
  STARTED_PIDS="$STARTED_PIDS $!"
  retry_until 10 grep -q '^unix:' "$WORK/bus.out" || fail "the session bus did not start: $(cat "$WORK/bus.out")"
  DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/runtime/bus"
}

# start_portal: what the desktop portal's screenshot needs besides the bus, which starts the
# portal and its backends on demand: pipewire (the wlroots backend ends without it).
start_portal() {
  if ! { command -v pipewire >/dev/null 2>&1 && [ -x /usr/libexec/xdg-desktop-portal-wlr ]; }; then
    echo "SKIP: the desktop portal is not installed (scripts/install-deps wayland)"
    exit "$SKIP"
  fi
  exec_as_user pipewire >"$WORK/pipewire.log" 2>&1 &
  STARTED_PIDS="$STARTED_PIDS $!"
  retry_until 10 test -S "$WORK/runtime/pipewire-0" || fail "pipewire did not start: $(tail -n 5 "$WORK/pipewire.log")"
  # The bus starts the portal and its backends on the first call: once here, so the game's
  # call finds them up, and to be sure the portal offers the screenshot at all. Now and then
  # the portal, just started, never answers (it waits on a backend): it is started afresh then.
  local attempt pid
  for attempt in 1 2 3; do
    as_user timeout 12 dbus-send --session --print-reply --reply-timeout=10000 --dest=org.freedesktop.portal.Desktop \
      /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.portal.Screenshot string:version >"$WORK/portal.out" 2>&1 && return 0
    note "the desktop portal did not answer (attempt $attempt): starting it afresh"
    for pid in $(session_pids); do
      tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q '^/usr/libexec/xdg-' && kill -9 "$pid" 2>/dev/null
    done
    sleep 0.5
  done
  fail "the desktop portal offers no screenshot: $(cat "$WORK/portal.out")
$(tail -n 20 "$WORK/bus.out")
$(for pid in $(session_pids); do ps -o pid=,etime=,wchan:20=,args= -p "$pid"; done)"
}

# launch_game LOG ARGS...: the game in the background as the test user, telling where its
# controls and boxes are (only its boxes with TRACE_CONTROLS=boxes; its ticks with TRACE_TICKS set).
launch_game() {
  local log=$1
  shift
  exec_as_user env VORTRANE_TRACE_CONTROLS="${TRACE_CONTROLS:-1}" ${TRACE_TICKS:+VORTRANE_TRACE_TICKS=1} \
    ${PHOTOGRAPH_WAYS:+VORTRANE_PHOTOGRAPH_WAYS=$PHOTOGRAPH_WAYS} "$GAME" "$@" >>"$log" 2>&1 &
  GAME_PID=$!
}

# ---- Windows, as the compositor sees them ----

tree() { swaymsg_ -t get_tree 2>/dev/null || echo '{}'; }

# views [TITLE_REGEX]: "id focused fullscreen x y width height title" of each window, newest last.
views() {
  tree | jq -r --arg re "${1:-.}" '.. | objects | select((.type? == "con" or .type? == "floating_con") and .pid? != null and ((.name // "") | test($re)))
    | "\(.id) \(.focused) \(.fullscreen_mode) \(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height) \(.name)"' | sort -n
}


# wait_window TITLE_REGEX TIMEOUT_S: prints the newest window of that title as views does.
wait_window() {
  local found="" deadline=$(($(now_ms) + $2 * 1000))
  while [ -z "$found" ]; do
    found=$(views "$1" | tail -n1)
    [ -n "$found" ] && break
    [ "$(now_ms)" -lt "$deadline" ] || fail "no window titled '$1' within $2 s"
    game_running || [ -z "$GAME_PID" ] || fail "the game ended while waiting for '$1'"
    sleep 0.05
  done
  echo "$found"
}

# The board: the game's full-screen window, by its title. GNOME and KDE tell no one their
# windows: there the game's own word is taken (the photograph's test looks at the screen).
board_shown() {
  if [ "$DESKTOP" = sway ]; then
    views "^$1\$" | awk '$3 == 1 && $4 == 0 && $5 == 0 {found = 1} END {exit !found}'
  else
    [ "$(board_told)" = shown ] && [ "$(board_title)" = "$1" ]
  fi
}
board_gone() {
  if [ "$DESKTOP" = sway ]; then
    views . | awk '$3 == 1 {found = 1} END {exit found}'
  elif game_running || [ "$DESKTOP" = weston ]; then
    [ "$(board_told)" != shown ]
  else
    # A copy that has ended tells nothing more: its board has gone once the screen shows the
    # desktop's picture again.
    capture "$WORK/screen.ppm" 0 0 "$SCREEN_W" "$SCREEN_H"
    [ "$(differing_pixels "$WORK/screen.ppm" "$SHOWN_PICTURE")" = 0 ]
  fi
}
board_told() { awk '$1 == "vortrane-time" && $2 ~ /^board-/ {state = substr($2, 7)} END {print state}' "$GAME_LOG"; }
board_title() {
  awk 'index($0, "vortrane-title ") == 1 {title = substr($0, 16)} END {print (title == "" ? "QX-Nembrolix Vortrane" : title)}' "$GAME_LOG"
}

# Boxes, as the game tells of them: "vortrane-box open|closed CAPTION", and for a box drawn
# inside the board "placed CAPTION X Y W H" and "focused CAPTION 1|0".
box_lines() { awk -v line="vortrane-box $1 $2" '$0 == line {n++} END {print n + 0}' "$GAME_LOG"; }
box_open() { [ "$(box_lines open "$1")" -gt "$(box_lines closed "$1")" ]; }
box_closed_since() { [ "$(box_lines closed "$1")" -gt "$2" ]; }
# box_told KIND CAPTION: the fields after the caption on the last such line since the box opened.
box_told() {
  awk -v open="vortrane-box open $2" -v prefix="vortrane-box $1 $2 " '
    $0 == open {found = ""} index($0, prefix) == 1 {found = substr($0, length(prefix) + 1)} END {print found}' "$GAME_LOG"
}

# box_is_up CAPTION: the box is open, centred on the screen, and has the keyboard. A box over
# the board is drawn inside it; one without the board is a window of its own.
box_is_up() {
  local x y w h focused placed
  placed=$(box_told placed "$1")
  if [ -n "$placed" ]; then
    read -r x y w h <<<"$placed"
    [ "$(box_told focused "$1")" = 1 ] || return 1
  elif [ "$DESKTOP" = weston ] || [ "$(copies_running)" -gt 1 ]; then
    # weston places windows where it likes; another copy's board may lie around this box.
    return 0
  elif [ "$DESKTOP" != sway ]; then
    # A window of its own, where only the desktop knows where it is: found on the screen as what
    # differs from the desktop's picture (with the desktop's shadow around it, hence the room).
    shoot "$WORK/box.png"
    read -r w h x y < <(convert "$WORK/box.png" "$SHOWN_PICTURE" -compose difference -composite -threshold 0 \
      -format '%@' info: 2>/dev/null | tr 'x+' '  ')
    BOX_SEEN="${w}x$h+$x+$y"
    local dx=$((2 * x + w - SCREEN_W)) dy=$((2 * y + h - SCREEN_H))
    [ "${dx#-}" -le 48 ] && [ "${dy#-}" -le 48 ] && [ "$w" -lt "$SCREEN_W" ]
    return
  else
    local title
    while read -r _ focused _ x y w h title; do
      [ "$title" = "$1" ] && break
    done < <(views . | tac)
    [ "${title:-}" = "$1" ] && [ "$focused" = true ] || return 1
  fi
  local dx=$((2 * x + w - SCREEN_W)) dy=$((2 * y + h - SCREEN_H))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}

# answer_box CAPTION KEY [TIMEOUT_S]: waits for the box (centred, with the keyboard), presses
# KEY and waits until it has gone.
answer_box() {
  local closed wait=${3:-$ANSWER_WAIT}
  closed=$(box_lines closed "$1")
  retry_until "$wait" box_open "$1" || fail "no box '$1' within $wait s"
  BOX_SEEN=""
  retry_until 5 box_is_up "$1" ||
    fail "box '$1' is not centred with the keyboard: $(grep -F "vortrane-box" "$GAME_LOG" | tail -n 3) $([ "$DESKTOP" != sway ] || views .)${BOX_SEEN:+ seen at $BOX_SEEN}"
  key "$2"
  if [ "$DESKTOP" != sway ] && [ -z "$(box_told placed "$1")" ]; then
    # A window of its own, which GNOME and KDE do not say when they have shown and given the
    # keyboard: a key that came too early is pressed again while the box stays open.
    local tries
    for tries in 1 2 3; do
      retry_until 3 box_closed_since "$1" "$closed" && return 0
      note "box '$1' still open after $2 ($tries): pressed again"
      key "$2"
    done
  fi
  retry_until 5 box_closed_since "$1" "$closed" || fail "box '$1' stayed open after $2"
}

# close_board: the compositor asks the board to close, as its close command (Alt+F4) does.
close_board() {
  if [ "$DESKTOP" = sway ]; then
    swaymsg_ '[app_id="vortrane"] kill' >/dev/null
  else
    key alt+F4
  fi
}

# shoot FILE: the whole screen, as GNOME or KDE sees it.
shoot() { hand shoot "$1"; }

# ---- Controls, as the game tells where they are ----

# control NAME: "x y width height shown" of a control on the board, as last placed.
control() { grep "^vortrane-control $1 " "$GAME_LOG" | tail -n1 | cut -d' ' -f3-; }

# label_at NAME: the middle of a control, "X Y", while it is shown wholly on the screen.
label_at() {
  local x y w h shown
  read -r x y w h shown < <(control "$1") || fail "$1 was never placed"
  if [ "$shown" = 1 ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$SCREEN_W" ] && [ $((y + h)) -le "$SCREEN_H" ]; then
    echo "$((x + w / 2)) $((y + h / 2))"
  fi
}

# ---- The record ----

expect_record() { dt_expect_record "$RECORD" "$@"; } # KACHI MAKE RENSHO RENPAI CHIMIDORO

seed_record() { # KACHI MAKE RENSHO RENPAI
  as_user mkdir -p "$(dirname "$RECORD")"
  dt_record_text "$@" | as_user tee "$RECORD" >/dev/null
}

expect_no_record() { [ ! -e "$RECORD" ] || fail "a game was counted: $(cat "$RECORD")"; }

seed_damaged_record() {
  as_user mkdir -p "$(dirname "$RECORD")"
  dt_damaged_record_text | as_user tee "$RECORD" >/dev/null
}

# ---- The rest of the words ----

board_prepared() { :; }
top_band() { :; }
lacks() { :; }

# copies_running: how many copies of the game this test started are running.
copies_running() {
  local pid count=0
  for pid in "${!COPY_LOG[@]}"; do dt_running "$pid" && count=$((count + 1)); done
  echo "$count"
}

# wait_tick: returns just after the desktops moved, as the game tells of its controls.
wait_tick() {
  local before deadline=$(($(now_ms) + 3 * PLAY_INTERVAL))
  before=$(control_lines)
  while [ "$(control_lines)" = "$before" ] && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.02; done
}
control_lines() { grep -c '^vortrane-control ' "$GAME_LOG" || true; }

# photograph_checks: sway knows the game by its menu entry's name; no picture file stayed
# behind, not in the test's folders, not where the portal's backends write.
photograph_checks() {
  if [ "$DESKTOP" = sway ]; then
    local app_id
    app_id=$(tree | jq -r '.. | objects | select(.name? == "QX-Nembrolix Vortrane" and .pid? != null) | .app_id')
    [ "$app_id" = vortrane ] || fail "the board's application id is '$app_id', not the menu entry's 'vortrane'"
  fi
  local left
  left=$(find "$WORK/home" "$WORK/data" "$WORK/runtime" "$WORK/config" -newer "$WORK/before" -type f \
    \( -iname '*.png' -o -iname '*.ppm' -o -iname '*.jpg' \) 2>/dev/null || true)
  [ -z "$left" ] || fail "picture files left behind: $left"
  if [ "${PHOTOGRAPH_WAYS:-}" = portal ] && [ /tmp/out.png -nt "$WORK/before" ]; then fail "the portal's /tmp/out.png was left behind"; fi
}

# run_here [NAME=VALUE...] PROGRAM ARGS...: a test program on this desktop as the desktop's user,
# with those variables, in the test's own session and folders (a record and a guard of its own).
# The user may not reach the build tree: the program is copied in.
run_here() {
  local variables=() program
  while [[ $1 == *=* ]]; do variables+=("$1") && shift; done
  program="$WORK/$(basename "$1")"
  cp "$1" "$program"
  [ "${#RUN_AS[@]}" = 0 ] || chown "$TEST_USER:" "$program"
  shift
  as_user "${variables[@]}" timeout 150 "$program" "$@"
}

# refuse_copies_elsewhere: the same user's copy as an X11 program on an X server beside the
# desktop, as one started through Xwayland: the record is the same, so the guard is too.
refuse_copies_elsewhere() {
  if ! { command -v Xvfb && command -v openbox && command -v xdotool; } >/dev/null 2>&1; then
    note "skipped: an X11 copy beside the Wayland copy needs Xvfb, openbox and xdotool"
    return 0
  fi
  local holder=$GAME_PID log="$WORK/x11-copy.log"
  dt_start_x 640x480x24 "$WORK/xvfb.log" || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  STARTED_PIDS="$STARTED_PIDS $DT_XVFB_PID"
  dt_start_wm "$WORK/openbox.log" || fail "openbox did not start: $(cat "$WORK/openbox.log")"
  STARTED_PIDS="$STARTED_PIDS $DT_WM_PID"
  exec_as_user env -u WAYLAND_DISPLAY DISPLAY="$DISPLAY" "$GAME" >>"$log" 2>&1 &
  adopt_copy $! "$log"
  dt_answer_box '^VT - mutex$' Return 15 "$GAME_PID"
  expect_exit 10 0
  kill -0 "$holder" 2>/dev/null || fail "the first copy ended after the X11 copy"
  dt_stop_pid "$DT_WM_PID"
  dt_stop_x
  note "refused: an X11 copy beside the Wayland copy"
  use_copy "$holder"
}
