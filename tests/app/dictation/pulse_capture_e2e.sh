#!/usr/bin/env bash
# The speech engine through the real capture path: a private PulseAudio server whose
# default source is the monitor of a null sink, fed in real time by paplay from a
# LibriVox recording; the engine captures it, recognises it with PocketSphinx and
# must give back the recording's words.
set -u
driver="$1"
librivox=/usr/share/pocketsphinx/test/data/librivox
tmp=$(mktemp -d)
export XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/native"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
server_pid=""
driver_pid=""
cleanup() {
  [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
. "$(dirname "$0")/word_errors.sh"
fail() { echo "FAIL: $*"; [ -f "$tmp/server.log" ] && tail -5 "$tmp/server.log"; exit 1; }

cat > "$tmp/test.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/native
load-module module-null-sink sink_name=nullsink
set-default-source nullsink.monitor
PA
pulseaudio -n -F "$tmp/test.pa" --exit-idle-time=-1 --daemonize=no --use-pid-file=no >"$tmp/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  timeout 2 pactl info >/dev/null 2>&1 && break
  sleep 0.2
done
timeout 2 pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not come up"

mkfifo "$tmp/control"
timeout 120 "$driver" en-US <"$tmp/control" >"$tmp/out" 2>"$tmp/err" &
driver_pid=$!
exec 3>"$tmp/control"
for _ in $(seq 300); do
  grep -q listening "$tmp/out" 2>/dev/null && break
  kill -0 "$driver_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q listening "$tmp/out" || fail "the engine did not start: $(cat "$tmp/err")"

timeout 60 paplay -d nullsink "$librivox/sense_and_sensibility_01_austen_64kb-0870.wav" || fail "paplay failed"
sleep 0.5
echo stop >&3
exec 3>&-
wait "$driver_pid"
driver_status=$?
driver_pid=""
[ "$driver_status" -eq 0 ] || fail "driver exited with $driver_status: $(cat "$tmp/err")"
cat "$tmp/out"

heard=$(sed -n 2p "$tmp/out")
grep -qx "energy=1" "$tmp/out" || fail "no speech energy"
partials=$(sed -n 's/^partials=//p' "$tmp/out")
[ "${partials:-0}" -ge 1 ] || fail "no partial text while speaking"
reference="and mister john dashwood had then leisure to consider how much there might be prudently in his power to do for them"
errors=$(word_errors "$reference" "$heard")
echo "word errors: $errors of $(echo "$reference" | wc -w)"
# The file alone decodes with 8 errors in 22 words; the capture path may add a few.
[ "$errors" -le 11 ] || fail "too many word errors ($errors) in [$heard]"

# A server without any capture source: the engine refuses with code 203.
timeout 10 pactl unload-module module-null-sink || fail "cannot remove the null sink"
timeout 60 "$driver" en-US </dev/null >"$tmp/out" 2>"$tmp/err"
grep -q "start failed: Pellucast 203: No available microphone input detected" "$tmp/err" ||
  fail "no source: $(cat "$tmp/err")"

# No server at all: PulseAudio's own error is passed through.
PULSE_SERVER="unix:$tmp/nowhere" timeout 60 "$driver" en-US </dev/null >"$tmp/out" 2>"$tmp/err"
grep -q "start failed: PulseAudio .*Cannot connect to the sound server" "$tmp/err" ||
  fail "no server: $(cat "$tmp/err")"
echo "pulse capture e2e passed"
