# Shared helpers of the Wine tests: the test prefix, and a private X display with boxes found by their exact caption.
#
# Sourced by the scripts beside it (lib.sh, the scenarios' Wine desktop, among them) and by the
# benchmark; the display, the waits and the boxes are the desktop helpers all harnesses share
# (../desktop.sh). Every wait has a deadline so no test can hang.
# shellcheck shell=bash

source "$(dirname "${BASH_SOURCE[0]}")/../desktop.sh"
VT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)

# Settings every test prefix gets. Without Managed=N each closed box blocks the thread for
# 2 s; the font replacements, the ones scripts/wine-play gives a player's prefix, give the
# Japanese faces a font that has the glyphs.
vt_prefix_settings() {
  cat <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

EOF
  "$VT_ROOT/scripts/wine-play" --font-settings | tail -n +3
  cat <<'EOF'

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
EOF
}

vt_environment() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer during wineboot
  # Without a generated ja_JP locale a Japanese LANG makes window names unreadable to xdotool.
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  unset WINEARCH WINELOADER
  VT_WINE=${VT_WINE:-wine}
  # Wine looks after its windows itself ("Managed"="N"): a box takes the keyboard from a click.
  DT_FOCUS=click
}

# The screen's scale of a prefix, as its DPI: the system DPI in the current user's desktop
# settings. Wine reads it there first (then HKLM\System\CurrentControlSet\Hardware Profiles\
# Current\Software\Fonts), once per process, and has one DPI for every monitor.
vt_dpi_settings() {
  cat <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Control Panel\Desktop]
"LogPixels"=dword:$(printf '%08x' "$1")
EOF
}

# Where prepared prefixes are kept between runs.
vt_state_dir() {
  local dir=${VORTRANE_WINE_STATE:-${TMPDIR:-/tmp}/vortrane-wine-$(id -u)}
  mkdir -p "$dir"
  printf '%s\n' "$dir"
}

vt_log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# Starts Xvfb (WxHxDEPTH, default 1024x768x24) on a display no one uses; sets DISPLAY.
vt_start_display() { dt_start_x "${1:-1024x768x24}" /dev/null || fail "Xvfb did not start"; }

vt_stop_display() { dt_stop_x; }

# Runs a wineserver for WINEPREFIX apart from the caller's output: one started by wine
# itself inherits the output pipe and keeps a test runner waiting for it to close.
vt_start_server() {
  local persist=${1:-}
  wineserver "-p$persist" </dev/null >/dev/null 2>&1 || true
}

# Starts the prefix's server and its system processes with no tie to the caller's output.
vt_warm_prefix() {
  vt_start_server "${1:-}"
  timeout 60 "$VT_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# Applies the registry file made by the command "$@" to WINEPREFIX. regedit reads non-ASCII
# names only from a UTF-16 file.
vt_apply_settings() {
  local settings status=0
  settings=$(mktemp --suffix=.reg)
  { printf '\xff\xfe'; "$@" | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } >"$settings"
  timeout 60 "$VT_WINE" regedit /S "$(winepath -w "$settings" 2>/dev/null)" </dev/null >/dev/null 2>&1 || status=1
  rm -f "$settings"
  return "$status"
}

vt_stop_server() {
  [[ -n ${WINEPREFIX:-} && -d ${WINEPREFIX:-} ]] || return 0
  timeout 10 wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 10 wineserver -w </dev/null >/dev/null 2>&1 || true
}

# A fresh prefix with the test settings, made once per Wine version and settings, and
# copied for each test (copying takes about 2 s, creating about 15 s). With a DPI ($1) other
# than 96 it is a copy of the 96 one with that system DPI, also made once (about 3 s).
vt_template_prefix() {
  local dpi=${1:-96} state stamp template lock base=
  state=$(vt_state_dir)
  stamp="$(wine --version 2>/dev/null) $(vt_prefix_settings | md5sum | cut -c1-12)"
  template=$state/template
  if ((dpi != 96)); then
    base=$(vt_template_prefix) || exit 1
    stamp="$stamp dpi $dpi"
    template=$state/template-$dpi
  fi
  lock=$template.lock
  (
    flock -w 300 9 || fail "waited too long for another run to prepare the Wine prefix"
    if [[ -f $template/.vortrane-stamp && $(cat "$template/.vortrane-stamp") == "$stamp" ]]; then
      exit 0
    fi
    rm -rf "$template" "$template.new"
    vt_log "preparing a Wine prefix (once): $template"
    [[ -z $base ]] || cp -a "$base" "$template.new"
    # shellcheck disable=SC2030  # the prefix being made is this subshell's own
    (
      export WINEPREFIX=$template.new
      # Its own display: booting without one crashes a helper, and no other prefix may
      # share a display with this one.
      vt_start_display 800x600x24
      trap vt_stop_display EXIT
      vt_start_server 5
      if [[ -z $base ]]; then
        timeout 180 wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot failed"
        vt_apply_settings vt_prefix_settings || fail "could not apply the prefix settings"
      else
        vt_apply_settings vt_dpi_settings "$dpi" || fail "could not set the DPI to $dpi"
      fi
      timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
    ) || exit 1
    grep -q '"Managed"="N"' "$template.new/user.reg" || fail "prefix settings missing"
    if ((dpi != 96)); then
      grep -qi "\"LogPixels\"=dword:$(printf '%08x' "$dpi")" "$template.new/user.reg" ||
        fail "the DPI setting is missing"
    fi
    printf '%s' "$stamp" >"$template.new/.vortrane-stamp"
    mv "$template.new" "$template"
  ) 9>"$lock" || exit 1
  printf '%s\n' "$template"
}

# Copies the prepared prefix for DPI $2 (default 96) to $1 and points WINEPREFIX at it.
vt_new_prefix() {
  local template
  template=$(vt_template_prefix "${2:-96}") || exit 1
  cp -a "$template" "$1"
  # shellcheck disable=SC2031  # this one is the caller's
  export WINEPREFIX=$1
}

vt_require_tools() {
  local tool missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    vt_log "SKIP: missing ${missing[*]}"
    exit 77
  fi
}

# --- Windows on the display ---------------------------------------------------------------

# Answers the box captioned $1 with key $2 (Return, y, n), waiting up to $3 seconds for it. Boxes
# are named exactly by their caption: the application window shares the title's name but is at
# most a pixel wide, and the board shares it but covers the screen (wider than any box:
# DT_WIDEST_BOX).
vt_answer_box() {
  local caption=$1 key=${2:-Return} seconds=${3:-20}
  vt_log "box \"$caption\": $key"
  dt_answer_box "$(dt_caption_regex "$caption")" "$key" "$seconds"
}

vt_screenshot() { import -window root "$1" 2>/dev/null; }
