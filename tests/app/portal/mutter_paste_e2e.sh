#!/bin/bash
# GNOME's paste path on a real mutter 43 (headless, Wayland only): the text goes onto the
# clipboard through a remote-desktop session of mutter's own (what GNOME's portal drives
# underneath; the portal's approval dialog cannot be answered here), Ctrl+V is sent
# through the same session, and the clipboard that a native Qt window owned before is
# given back. The session's first key would be lost without the Shift tap before it.
#   mutter_paste_e2e.sh PROBE RECEIVER
set -u
probe=$1 receiver=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pellucast-mutter.XXXXXX")
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  [ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$tmp"/*.log; do [ -s "$f" ] && { echo "--- ${f##*/}" >&2; tail -n 20 "$f" >&2; }; done
  exit 1
}
# wait_for SECONDS WHAT COMMAND...
wait_for() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -gt "$deadline" ] && fail "timed out waiting for $what"
    sleep 0.1
  done
}
command -v mutter >/dev/null || fail "mutter is not installed (scripts/install-deps.sh --test)"

export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile >"$tmp/dbus.log" 2>&1 &
pids+=($!)
wait_for 10 "the session bus" test -S "$XDG_RUNTIME_DIR/bus"
mutter --headless --wayland --no-x11 --virtual-monitor 1024x768 >"$tmp/mutter.log" 2>&1 &
pids+=($!)
wait_for 20 "mutter's Wayland socket" test -S "$XDG_RUNTIME_DIR/wayland-0"
wait_for 20 "mutter's remote desktop" gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop \
  --object-path /org/gnome/Mutter/RemoteDesktop
export WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland

old="old clipboard ✓"
text="ünï ✓ dictated"
b64() { printf '%s' "$1" | base64 -w0; }
mkfifo "$tmp/go1" "$tmp/go2" "$tmp/hold"

# 1. The seat's first keys come from a fresh session: without the Shift tap before the
#    paste keystroke its Ctrl would be lost and a plain "v" typed, and a chord sent before
#    the window has bound the seat's new keyboard would not arrive at all.
"$receiver" >"$tmp/first.out" 2>"$tmp/first.log" &
first_pid=$!
pids+=($first_pid)
wait_for 15 "the first receiver" grep -qx ready "$tmp/first.out"
"$probe" mutter "$text" <"$tmp/go1" >"$tmp/probe1.out" 2>"$tmp/probe1.log" &
probe_pid=$!
pids+=($probe_pid)
exec 4>"$tmp/go1"
wait_for 15 "the first probe's session" grep -qx session "$tmp/probe1.out"
echo go >&4
wait_for 15 "the first probe to finish" sh -c "! kill -0 $probe_pid"
wait "$probe_pid" || fail "the first probe failed: $(cat "$tmp/probe1.out")"
grep -qx "inserted 0" "$tmp/probe1.out" || fail "the first paste was not reported as pasted: $(cat "$tmp/probe1.out")"
wait_for 5 "the first paste" grep -q '^pasted ' "$tmp/first.out"
# Settled (the probe has ended): no stray v came after it, and no second paste.
sleep 1.5
grep -qx "key $(b64 v)" "$tmp/first.out" && fail "the paste keystroke lost its Ctrl: a plain v was typed"
[ "$(grep -c '^pasted ' "$tmp/first.out")" = 1 ] || fail "more than one paste: $(cat "$tmp/first.out")"
[ "$(sed -n '0,/^pasted /s/^pasted //p' "$tmp/first.out")" = "$(b64 "$text") -" ] ||
  fail "the first paste was '$(grep '^pasted ' "$tmp/first.out" | head -1)'"
kill "$first_pid"

# 2. The clipboard a window owned comes back. A window can take the clipboard only with
#    the keyboard's focus, and a headless seat has a keyboard only once a session typed:
#    another session gives it one, so the probe's own session is still fresh.
"$probe" keyboard <"$tmp/hold" >"$tmp/keyboard.out" 2>"$tmp/keyboard.log" &
pids+=($!)
exec 5>"$tmp/hold"
wait_for 15 "a keyboard on the seat" grep -qx keyboard "$tmp/keyboard.out"
"$probe" mutter "$text" then-ctrlv <"$tmp/go2" >"$tmp/probe.out" 2>"$tmp/probe.log" &
probe_pid=$!
pids+=($probe_pid)
exec 6>"$tmp/go2"
wait_for 15 "the probe's session" grep -qx session "$tmp/probe.out"
"$receiver" --copy "$old" >"$tmp/receiver.out" 2>"$tmp/receiver.log" &
pids+=($!)
wait_for 15 "the receiver to own the clipboard" grep -q "^owner .*application/x-pellucast-test" "$tmp/probe.out"
echo go >&6
wait_for 15 "the probe to finish" sh -c "! kill -0 $probe_pid"
wait "$probe_pid" || fail "the probe failed: $(cat "$tmp/probe.out")"
grep -qx "inserted 0" "$tmp/probe.out" || fail "the text was not pasted: $(cat "$tmp/probe.out")"
wait_for 5 "the final paste" test "$(grep -c '^pasted ' "$tmp/receiver.out")" -ge 2
# The probe has ended; what was still on its way has arrived after a settle: exactly two
# pastes, the dictated text and the clipboard given back, and no third.
sleep 1.5
mapfile -t pasted < <(sed -n 's/^pasted //p' "$tmp/receiver.out")
[ "${#pasted[@]}" = 2 ] || fail "${#pasted[@]} pastes arrived, not 2: $(cat "$tmp/receiver.out")"
[ "${pasted[0]}" = "$(b64 "$text") -" ] || fail "first paste was '${pasted[0]}', not the dictated text"
# Every format the window offered comes back byte for byte, its binary one included.
[ "${pasted[1]}" = "$(b64 "$old") $(printf '\001\002 bytes' | base64 -w0)" ] ||
  fail "the clipboard came back as '${pasted[1]}'"
echo "1 passed, 0 failed"
