#!/usr/bin/env bash
# The permission probes against a real session: a private PulseAudio server with a
# source, without any source, and no server at all; an X display with and without
# XTest, and none.
set -u
driver="$1"
. "$(dirname "$0")/../../e2e/desktop.sh"
desktop_start --pulse

expect() {
  local what=$1 want=$2 got
  got=$(timeout 30 "$driver" 2>"$DESKTOP_TMP/driver.log") || desktop_fail "$what: driver failed"
  echo "$what: $got"
  case " $got " in
    *" $want "*) ;;
    *) desktop_fail "$what: expected $want in [$got]" ;;
  esac
}

expect "server with a source" "microphone=authorized microphoneGranted=1"
expect "X display" "keys=available accessibilityGranted=1"

(DISPLAY= expect "no display" "keys=noDisplay accessibilityGranted=0")|| exit 1

Xvfb -displayfd 3 -noreset -screen 0 640x480x24 -nolisten tcp -extension XTEST 3>"$DESKTOP_TMP/noxtest" \
  >"$DESKTOP_TMP/xvfb_noxtest.log" 2>&1 &
_desktop_pids+=("$!")
desktop_wait 15 "Xvfb without XTest to choose a display" test -s "$DESKTOP_TMP/noxtest"
n=$(tr -dc 0-9 <"$DESKTOP_TMP/noxtest")
desktop_wait 15 "Xvfb without XTest" env DISPLAY=":$n" xdpyinfo
(DISPLAY=":$n" expect "display without XTest" "keys=noXTest accessibilityGranted=0") || exit 1

(PULSE_SERVER="unix:$DESKTOP_TMP/nowhere" expect "no server" "microphone=notDetermined microphoneGranted=0") || exit 1

timeout 10 pactl unload-module module-remap-source || desktop_fail "cannot remove the microphone"
timeout 10 pactl unload-module module-null-sink || desktop_fail "cannot remove the sink"
expect "server without sources" "microphone=denied microphoneGranted=0"
echo "permission probes e2e passed"
