# Shared harness for end-to-end tests on a real desktop stack. Source it from a test
# script, then call desktop_start with what the test needs:
#
#   . "$(dirname "$0")/../e2e/desktop.sh"      # path relative to the test script
#   desktop_start --wm --tray --pulse           # Xvfb is always started
#   desktop_spawn receiver ./my_receiver        # a process stopped with the desktop
#   desktop_wait 10 "window appeared" xdotool search --name Receiver
#   desktop_screenshot indicator-listening      # $DESKTOP_SHOTS/indicator-listening.png
#
# Everything lives in one temporary folder ($DESKTOP_TMP) that also serves as HOME and
# the XDG folders, so a test never touches the user's own settings or corpus. Only the
# processes started here are stopped, and every wait is bounded.

DESKTOP_TMP=$(mktemp -d "${TMPDIR:-/tmp}/pellucast-e2e.XXXXXX")
DESKTOP_SHOTS=${DESKTOP_SHOTS:-$PWD/screenshots}
_desktop_pids=()

export HOME="$DESKTOP_TMP/home"
export XDG_RUNTIME_DIR="$DESKTOP_TMP/run"
export XDG_CONFIG_HOME="$DESKTOP_TMP/config"
export XDG_DATA_HOME="$DESKTOP_TMP/data"
export XDG_CACHE_HOME="$DESKTOP_TMP/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

desktop_log() { echo "[desktop] $*" >&2; }

desktop_fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$DESKTOP_TMP"/*.log; do
    [ -s "$f" ] && { echo "--- ${f##*/}" >&2; tail -n 15 "$f" >&2; }
  done
  exit 1
}

# desktop_poll SECONDS COMMAND... — retries COMMAND every 0.1 s; fails once time is up.
desktop_poll() {
  local deadline=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -le "$deadline" ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# desktop_wait SECONDS WHAT COMMAND... — desktop_poll, and the test fails on a timeout.
desktop_wait() {
  local seconds=$1 what=$2
  shift 2
  desktop_poll "$seconds" "$@" || desktop_fail "timed out after ${seconds}s waiting for: $what"
}

# desktop_spawn NAME COMMAND... — starts COMMAND in the background, output in NAME.log.
desktop_spawn() {
  local name=$1
  shift
  "$@" >"$DESKTOP_TMP/$name.log" 2>&1 &
  _desktop_pids+=("$!")
  eval "DESKTOP_PID_${name//[^A-Za-z0-9_]/_}=$!"
}

_desktop_start_pulse() {
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse-native"
  # The microphone is the monitor of a null sink: `desktop_play FILE` plays into it in
  # real time, as if somebody were speaking.
  cat >"$DESKTOP_TMP/test.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse-native
load-module module-null-sink sink_name=nullsink sink_properties=device.description=Speaker
load-module module-remap-source source_name=virtmic master=nullsink.monitor source_properties=device.description=Microphone
set-default-source virtmic
set-default-sink nullsink
PA
  desktop_spawn pulse pulseaudio -n -F "$DESKTOP_TMP/test.pa" --exit-idle-time=-1 \
    --daemonize=no --use-pid-file=no
  desktop_wait 15 "PulseAudio server" timeout 2 pactl info
}

# desktop_play FILE — plays a sound file into the virtual microphone, in real time.
desktop_play() { timeout 600 paplay -d nullsink "$1"; }

# Whether a program records from the PulseAudio server (the application's microphone).
desktop_capturing() { pactl list source-outputs short 2>/dev/null | grep -q protocol-native; }
desktop_not_capturing() { ! desktop_capturing; }
# desktop_log_lines FILE — how many lines a dictation log has (0 before it exists).
desktop_log_lines() {
  local n
  n=$(grep -c . "$1" 2>/dev/null)
  echo "${n:-0}"
}

# desktop_remote COMMAND — sends one command line to the running application's remote
# control (its socket in $XDG_RUNTIME_DIR) and prints the answer line.
desktop_remote() {
  timeout 20 python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
answer = b""
while not answer.endswith(b"\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    answer += chunk
sys.stdout.write(answer.decode())
' "$XDG_RUNTIME_DIR/pellucast.socket" "$*"
}
# Whether the application has nothing in hand: not listening, transcribing or pasting.
desktop_app_idle() { [ "$(desktop_remote state 2>/dev/null)" = "ok: idle" ]; }
# desktop_wait_idle [SECONDS] — waits for that; a dictation that would still log or
# paste something has then done so, so counting afterwards needs no guessed sleep.
desktop_wait_idle() { desktop_wait "${1:-90}" "the application to be idle" desktop_app_idle; }
# desktop_wait_lines SECONDS WHAT FILE N — waits until FILE has at least N lines, lets the
# application settle, and fails unless it has exactly N.
desktop_wait_lines() {
  local n
  desktop_wait "$1" "$2" sh -c "[ \$(grep -c . '$3' 2>/dev/null || echo 0) -ge $4 ]"
  desktop_wait_idle
  n=$(desktop_log_lines "$3")
  [ "$n" = "$4" ] || desktop_fail "$2: expected exactly $4 lines in ${3##*/}, found $n"
}
# desktop_tap KEY [TAPS [HOLD_MS [GAP_MS]]] — key taps timed by the X server; needs
# $DESKTOP_KEY_TAPS, the path of pellucast_key_taps.
desktop_tap() { "${DESKTOP_KEY_TAPS:?the key-tap helper is not set}" "$@"; }

_desktop_wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

# Xvfb picks a free display itself and writes its number once it accepts clients, so
# tests running side by side never choose the same number. -noreset: the server must not
# reset (and re-create its sockets) when the probe below disconnects. Under heavy parallel
# load a fresh server has still been seen refusing its first real client; the display is
# then started again rather than failing the test on the harness.
_desktop_start_display() {
  local want_wm=$1 attempt xpid wpid i
  for attempt in 1 2 3; do
    : >"$DESKTOP_TMP/display"
    Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$DESKTOP_TMP/display" \
      >"$DESKTOP_TMP/xvfb.log" 2>&1 &
    xpid=$!
    wpid=
    if desktop_poll 15 test -s "$DESKTOP_TMP/display"; then
      export DISPLAY=":$(tr -dc 0-9 <"$DESKTOP_TMP/display")"
      if desktop_poll 15 xdpyinfo; then
        if [ "$want_wm" = 0 ]; then
          _desktop_pids+=("$xpid")
          return 0
        fi
        openbox --sm-disable >"$DESKTOP_TMP/wm.log" 2>&1 &
        wpid=$!
        for ((i = 0; i < 150; i++)); do
          _desktop_wm_up && break
          kill -0 "$wpid" 2>/dev/null || break
          sleep 0.1
        done
        if _desktop_wm_up; then
          _desktop_pids+=("$xpid" "$wpid")
          DESKTOP_PID_wm=$wpid
          return 0
        fi
      fi
    fi
    desktop_log "display ${DISPLAY:-?} did not come up (attempt $attempt); starting another"
    [ -n "$wpid" ] && { kill "$wpid" 2>/dev/null; wait "$wpid" 2>/dev/null; }
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    cp "$DESKTOP_TMP/xvfb.log" "$DESKTOP_TMP/xvfb-attempt$attempt.log" 2>/dev/null
    [ -n "$wpid" ] && cp "$DESKTOP_TMP/wm.log" "$DESKTOP_TMP/wm-attempt$attempt.log" 2>/dev/null
  done
  desktop_fail "no X display with a window manager came up in 3 attempts"
}

desktop_start() {
  local want_wm=0 want_tray=0 want_pulse=0 arg
  for arg in "$@"; do
    case $arg in
      --wm) want_wm=1 ;;
      --tray) want_tray=1 ;;
      --pulse) want_pulse=1 ;;
      *) desktop_fail "desktop_start: unknown option $arg" ;;
    esac
  done
  _desktop_start_display "$want_wm"
  if [ "$want_tray" = 1 ]; then
    desktop_spawn tray trayer --edge top --align right --widthtype pixel --width 200 --height 28
    desktop_wait 15 "tray host" sh -c "xprop -root | grep -q '^_NET_SYSTEM_TRAY' || xdotool search --class trayer"
  fi
  [ "$want_pulse" = 1 ] && _desktop_start_pulse
  return 0
}

# desktop_screenshot NAME — the whole screen as $DESKTOP_SHOTS/NAME.png; fails when it
# stays blank. A window mapped a moment ago may not have painted yet on a busy machine,
# so a blank picture is taken again for up to 10 s.
desktop_screenshot() {
  mkdir -p "$DESKTOP_SHOTS"
  local file="$DESKTOP_SHOTS/$1.png" colours i
  for ((i = 0; i < 50; i++)); do
    import -window root "$file" 2>/dev/null || desktop_fail "screenshot $1 failed"
    colours=$(identify -format '%k' "$file" 2>/dev/null)
    if [ "${colours:-0}" -gt 1 ]; then
      desktop_log "screenshot $file"
      return 0
    fi
    sleep 0.2
  done
  desktop_fail "screenshot $1 is blank"
}

desktop_stop() {
  local i
  for ((i = ${#_desktop_pids[@]} - 1; i >= 0; i--)); do
    kill "${_desktop_pids[i]}" 2>/dev/null
  done
  for ((i = ${#_desktop_pids[@]} - 1; i >= 0; i--)); do
    local pid=${_desktop_pids[i]} k
    for k in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  _desktop_pids=()
  rm -rf "$DESKTOP_TMP"
}
trap desktop_stop EXIT
