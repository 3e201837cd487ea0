# Shared harness for end-to-end tests on a real Wayland compositor. Source it from a
# test script (it brings tests/e2e/desktop.sh along: one temporary folder, bounded
# waits, and only what was started here is stopped), then start a compositor:
#
#   . "$(dirname "$0")/../e2e/wayland.sh"
#   wayland_start --sway --pulse              # headless sway, its D-Bus, PulseAudio
#   wayland_spawn app "$bin"                  # runs as the session's user, in the session
#   wayland_as wtype -P Alt_L -s 400 -p Alt_L # one command in the session, waited for
#   wayland_wait 10 "foot is up" wayland_focused_app foot
#   wayland_screenshot indicator              # $DESKTOP_SHOTS/indicator.png (grim)
#   wayland_start --kwin --screenshots        # KWin: wayland_kwin_active, wayland_kwin_screenshot
#   wayland_start --kwin --permission-checks  # KWin grants fake input as on a user's desktop
#   wayland_wait_one_more 60 "logged" "$bin" "$rawlog" "$before"  # exactly one more line
#
# Compositors refuse to run as root (sway does), so as root everything in the session
# runs as the unprivileged user $WAYLAND_USER (created on first use) with the private
# folders of desktop.sh handed to it; as another user it runs as that user. The session
# has its own XDG_RUNTIME_DIR, dbus-daemon and, with --pulse, a PulseAudio whose
# microphone hears what `desktop_play FILE` plays.
#
# A compositor is one starter function, _wayland_start_<name>, that runs it headless and
# sets WAYLAND_DISPLAY; --sway also sets SWAYSOCK, --kwin XDG_CURRENT_DESKTOP=KDE.

. "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

WAYLAND_USER=${WAYLAND_USER:-pellucast-e2e}
_wayland_env=()

_wayland_user_ready() {
  [ "$(id -u)" != 0 ] && return 0
  if ! id -u "$WAYLAND_USER" >/dev/null 2>&1; then
    # Tests started side by side may race to create it: the loser finds it made.
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      "$WAYLAND_USER" >/dev/null 2>&1 || id -u "$WAYLAND_USER" >/dev/null 2>&1 ||
      desktop_fail "cannot create the user $WAYLAND_USER"
  fi
  chown -R "$WAYLAND_USER:" "$DESKTOP_TMP"
  # The user must reach the folder (mktemp made it 0700 for root).
  chmod 755 "$DESKTOP_TMP"
}

# wayland_as COMMAND... — runs COMMAND as the session's user with the session's
# environment, in the foreground.
wayland_as() {
  if [ "$(id -u)" = 0 ]; then
    env "${_wayland_env[@]}" setpriv --reuid="$WAYLAND_USER" --regid="$WAYLAND_USER" --init-groups -- "$@"
  else
    env "${_wayland_env[@]}" "$@"
  fi
}

# The background form replaces its subshell, so that the pid desktop_spawn keeps is the
# program's own and desktop_stop ends exactly it.
_wayland_exec() {
  if [ "$(id -u)" = 0 ]; then
    exec env "${_wayland_env[@]}" setpriv --reuid="$WAYLAND_USER" --regid="$WAYLAND_USER" --init-groups -- "$@"
  fi
  exec env "${_wayland_env[@]}" "$@"
}

# wayland_spawn NAME COMMAND... — desktop_spawn, as the session's user.
wayland_spawn() {
  local name=$1
  shift
  desktop_spawn "$name" _wayland_exec "$@"
}

# wayland_wait SECONDS WHAT COMMAND... — desktop_wait (COMMAND may use wayland_as).
wayland_wait() { desktop_wait "$@"; }

# wayland_screenshot NAME — the whole output as $DESKTOP_SHOTS/NAME.png; fails when blank.
wayland_screenshot() {
  mkdir -p "$DESKTOP_SHOTS"
  local file="$DESKTOP_SHOTS/$1.png"
  wayland_as grim - >"$file" 2>"$DESKTOP_TMP/grim.log" || desktop_fail "screenshot $1 failed"
  local colours
  colours=$(identify -format '%k' "$file" 2>/dev/null)
  [ "${colours:-0}" -gt 1 ] || desktop_fail "screenshot $1 is blank"
  desktop_log "screenshot $file"
}

_wayland_start_dbus() {
  local address="unix:path=$XDG_RUNTIME_DIR/bus"
  _wayland_env+=("DBUS_SESSION_BUS_ADDRESS=$address")
  export DBUS_SESSION_BUS_ADDRESS=$address
  wayland_spawn dbus dbus-daemon --session --nofork --nopidfile --address="$address"
  desktop_wait 15 "session bus" test -S "$XDG_RUNTIME_DIR/bus"
}

_wayland_start_pulse() {
  # desktop.sh's server, run by the session's user so that its socket is theirs.
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse-native"
  _wayland_env+=("PULSE_SERVER=$PULSE_SERVER")
  cat >"$DESKTOP_TMP/test.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse-native
load-module module-null-sink sink_name=nullsink sink_properties=device.description=Speaker
load-module module-remap-source source_name=virtmic master=nullsink.monitor source_properties=device.description=Microphone
set-default-source virtmic
set-default-sink nullsink
PA
  [ "$(id -u)" = 0 ] && chown "$WAYLAND_USER:" "$DESKTOP_TMP/test.pa"
  wayland_spawn pulse pulseaudio -n -F "$DESKTOP_TMP/test.pa" --exit-idle-time=-1 \
    --daemonize=no --use-pid-file=no
  desktop_wait 15 "PulseAudio server" timeout 2 pactl info
}

# The sway configuration of the tests: one output, no borders, a bar whose tray is the
# StatusNotifierItem host, foot as the terminal.
_wayland_sway_config() {
  cat <<'CONF'
output HEADLESS-1 resolution 1280x800 position 0 0 bg #4a6378 solid_color
default_border none
focus_follows_mouse no
xwayland disable
bar {
  position top
  status_command while true; do echo pellucast-e2e; sleep 60; done
  tray_output *
}
CONF
}

_wayland_start_sway() {
  _wayland_sway_config >"$DESKTOP_TMP/sway.conf"
  [ "$(id -u)" = 0 ] && chown "$WAYLAND_USER:" "$DESKTOP_TMP/sway.conf"
  _wayland_env+=(WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1)
  wayland_spawn sway sway -c "$DESKTOP_TMP/sway.conf"
  desktop_wait 30 "sway's Wayland socket" sh -c "ls '$XDG_RUNTIME_DIR'/wayland-? >/dev/null 2>&1"
  desktop_wait 30 "sway's IPC socket" sh -c "ls '$XDG_RUNTIME_DIR'/sway-ipc.*.sock >/dev/null 2>&1"
  export WAYLAND_DISPLAY SWAYSOCK
  WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -n1)")
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n1)
  _wayland_env+=("WAYLAND_DISPLAY=$WAYLAND_DISPLAY" "SWAYSOCK=$SWAYSOCK" XDG_CURRENT_DESKTOP=sway
    XDG_SESSION_TYPE=wayland)
  desktop_wait 15 "sway answers" wayland_as swaymsg -t get_version
}

# KWin 5.27 on its virtual backend, with the QPainter compositor; with --screenshots the
# OpenGL one (Mesa's software renderer), the only one with the screenshot effect. It
# costs more CPU and loads effects that bind keys of their own (Ctrl+F9, Ctrl+F10 and
# others), so only tests that take screenshots ask for it. The installed binary
# carries a file capability that makes exec fail (EPERM) for an unprivileged user, so a
# plain copy runs; its name must stay kwin_wayland, or KWin's own Qt platform plugin
# refuses to load. Without --permission-checks it offers fake input to every client; with
# it, only to programs a desktop file names (found through KService's cache, which
# wayland_kwin_register rebuilds), as on a user's desktop. The screenshot interface stays
# open to every client either way: only the tests' screenshot tool uses it.
_wayland_permission_checks=0
_wayland_start_kwin() {
  mkdir -p "$DESKTOP_TMP/kwin"
  cp "$(command -v kwin_wayland)" "$DESKTOP_TMP/kwin/kwin_wayland" ||
    desktop_fail "kwin_wayland is not installed (scripts/install-deps.sh --test)"
  [ "$(id -u)" = 0 ] && chown -R "$WAYLAND_USER:" "$DESKTOP_TMP/kwin"
  local compose=Q checks=(KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)
  [ "$_wayland_screenshots" = 1 ] && compose=O2
  [ "$_wayland_permission_checks" = 1 ] && checks=()
  wayland_spawn kwin env KWIN_COMPOSE=$compose "${checks[@]}" \
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$DESKTOP_TMP/kwin/kwin_wayland" --virtual \
    --width 1280 --height 800 --no-lockscreen --socket wayland-0
  desktop_wait 30 "KWin's Wayland socket" test -S "$XDG_RUNTIME_DIR/wayland-0"
  export WAYLAND_DISPLAY=wayland-0 XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_SESSION_VERSION=5
  _wayland_env+=("WAYLAND_DISPLAY=$WAYLAND_DISPLAY" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
    KDE_SESSION_VERSION=5)
  desktop_wait 30 "KWin on the session bus" wayland_as gdbus introspect --session --dest org.kde.KWin \
    --object-path /KWin
}

# wayland_kwin_register PROGRAM — a desktop entry of the test's own that lets KWin grant
# fake input to PROGRAM (a test tool), and KService's cache rebuilt to hold it.
wayland_kwin_register() {
  local program name entry
  program=$(readlink -f "$1")
  name=$(basename "$program")
  entry="$XDG_DATA_HOME/applications/pellucast-test-$name.desktop"
  mkdir -p "$XDG_DATA_HOME/applications"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
    "$name" "$program" >"$entry"
  [ "$(id -u)" = 0 ] && chown -R "$WAYLAND_USER:" "$XDG_DATA_HOME/applications"
  wayland_as kbuildsycoca5 >"$DESKTOP_TMP/kbuildsycoca.log" 2>&1 ||
    desktop_fail "kbuildsycoca5 failed: $(tail -n 5 "$DESKTOP_TMP/kbuildsycoca.log")"
}
_wayland_start_mutter() { desktop_fail "wayland_start --mutter: no mutter starter yet"; }

# wayland_start --sway|--kwin|--mutter [--pulse] [--screenshots] [--permission-checks]
# --screenshots: the compositor runs so that screenshots can be taken (KWin: OpenGL).
# --permission-checks: KWin checks who may use its restricted protocols.
_wayland_screenshots=0
wayland_start() {
  local compositor= want_pulse=0 arg
  for arg in "$@"; do
    case $arg in
      --sway | --kwin | --mutter) compositor=${arg#--} ;;
      --pulse) want_pulse=1 ;;
      --screenshots) _wayland_screenshots=1 ;;
      --permission-checks) _wayland_permission_checks=1 ;;
      *) desktop_fail "wayland_start: unknown option $arg" ;;
    esac
  done
  [ -n "$compositor" ] || desktop_fail "wayland_start: name a compositor"
  _wayland_user_ready
  _wayland_env=("HOME=$HOME" "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" "XDG_CONFIG_HOME=$XDG_CONFIG_HOME"
    "XDG_DATA_HOME=$XDG_DATA_HOME" "XDG_CACHE_HOME=$XDG_CACHE_HOME" "PATH=$PATH"
    "LANG=${LANG:-C.UTF-8}" "XDG_DATA_DIRS=${XDG_DATA_DIRS:-/usr/local/share:/usr/share}")
  _wayland_start_dbus
  [ "$want_pulse" = 1 ] && _wayland_start_pulse
  "_wayland_start_$compositor"
  unset DISPLAY
}

# KWin only: the resource class (app id) of the active window ("" when none). KWin has
# no query for it on the bus; a one-line KWin script prints it into KWin's log.
wayland_kwin_active() {
  local token="pellucast-active-$(date +%s%N)" line
  local script="$DESKTOP_TMP/$token.js"
  printf 'var c = workspace.activeClient;\nprint("%s=" + (c ? c.resourceClass : ""));\n' "$token" >"$script"
  chmod 644 "$script"
  wayland_as gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.loadScript "$script" "$token" >/dev/null &&
    wayland_as gdbus call --session --dest org.kde.KWin --object-path /Scripting \
      --method org.kde.kwin.Scripting.start >/dev/null &&
    desktop_poll 5 grep -aq "js: $token=" "$DESKTOP_TMP/kwin.log"
  wayland_as gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript "$token" >/dev/null 2>&1
  rm -f "$script"
  line=$(grep -a "js: $token=" "$DESKTOP_TMP/kwin.log" | head -n1)
  echo "${line#*"js: $token="}"
}

# wayland_kwin_screenshot NAME — the whole output as $DESKTOP_SHOTS/NAME.png through
# KWin's screenshot interface, taken by TOOL (tests/app/wayland/KwinScreenshot.cpp);
# fails when blank.
wayland_kwin_screenshot() {
  local tool=$1 name=$2
  mkdir -p "$DESKTOP_SHOTS"
  local file="$DESKTOP_SHOTS/$name.png" shot="$DESKTOP_TMP/$name.png"
  wayland_as "$tool" "$shot" 2>"$DESKTOP_TMP/screenshot.log" && cp "$shot" "$file" ||
    desktop_fail "screenshot $name failed"
  local colours
  colours=$(identify -format '%k' "$file" 2>/dev/null)
  [ "${colours:-0}" -gt 1 ] || desktop_fail "screenshot $name is blank"
  desktop_log "screenshot $file"
}

# sway only: the app id of the focused window ("" when none).
wayland_focused_app() {
  wayland_as swaymsg -t get_tree -r |
    python3 -c 'import json,sys
def walk(n):
    if n.get("focused"): return n.get("app_id") or ""
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        r = walk(c)
        if r is not None: return r
print(walk(json.load(sys.stdin)) or "")'
}

# wayland_wait_idle SECONDS BIN — waits until the application BIN runs no dictation:
# neither listening nor transcribing nor inserting. Asked with `cancel`, which answers
# "no dictation is running" only then; a dictation found listening fails the test (the
# question has dropped it, and none should have run).
wayland_wait_idle() {
  local deadline=$((SECONDS + $1)) bin=$2 answer
  while :; do
    answer=$(wayland_as "$bin" cancel 2>&1)
    case $answer in
      *"no dictation is running"*) return 0 ;;
      *"dictation cancelled"*) desktop_fail "a dictation was running where none should: $answer" ;;
    esac
    [ "$SECONDS" -gt "$deadline" ] && desktop_fail "timed out after ${1}s waiting for the application to be idle: $answer"
    sleep 0.1
  done
}

# wayland_settle BIN — lets the session settle: 1.5 s for events still on their way, then
# the application BIN idle.
wayland_settle() {
  sleep 1.5
  wayland_wait_idle 60 "$1"
}

_wayland_lines_at_least() { [ "$(desktop_log_lines "$1")" -ge "$2" ]; }

# wayland_wait_one_more SECONDS WHAT BIN FILE BEFORE — waits until FILE holds more than
# BEFORE lines, lets the session settle and requires exactly BEFORE + 1: a second
# dictation that follows on the way through fails the test instead of passing it.
wayland_wait_one_more() {
  local seconds=$1 what=$2 bin=$3 file=$4 before=$5 now
  desktop_wait "$seconds" "$what" _wayland_lines_at_least "$file" $((before + 1))
  wayland_settle "$bin"
  now=$(desktop_log_lines "$file")
  [ "$now" = $((before + 1)) ] || desktop_fail "$what: $((now - before)) lines logged, not one"
}

# wayland_expect_none_logged WHAT BIN FILE BEFORE — once settled, FILE still has BEFORE lines.
wayland_expect_none_logged() {
  local what=$1 bin=$2 file=$3 before=$4 now
  wayland_settle "$bin"
  now=$(desktop_log_lines "$file")
  [ "$now" = "$before" ] || desktop_fail "$what: $((now - before)) lines logged, none expected"
}
