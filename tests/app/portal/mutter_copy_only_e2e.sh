#!/bin/bash
# Copy-only on a real mutter 43 (headless, with XWayland), as on Debian 12's GNOME: no
# data-control, no portal clipboard, and a Wayland window without the focus cannot set
# the clipboard. The application's own chooser and backends put a dictation on
# XWayland's CLIPBOARD, report it as copied (never pasted, and without pressing keys),
# and the user's Ctrl+V in a focused native Wayland window pastes it: mutter bridges the
# X11 selection to Wayland clients.
#   mutter_copy_only_e2e.sh COPY_PROBE RD_PROBE RECEIVER
set -u
copy=$1 rd=$2 receiver=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pellucast-copyonly.XXXXXX")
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
  for f in "$tmp"/*.log "$tmp"/*.out; do [ -s "$f" ] && { echo "--- ${f##*/}" >&2; tail -n 20 "$f" >&2; }; done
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
command -v Xwayland >/dev/null || fail "Xwayland is not installed"

export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY PELLUCAST_BACKEND
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile >"$tmp/dbus.log" 2>&1 &
pids+=($!)
wait_for 10 "the session bus" test -S "$XDG_RUNTIME_DIR/bus"
mutter --headless --wayland --virtual-monitor 1024x768 >"$tmp/mutter.log" 2>&1 &
pids+=($!)
wait_for 20 "mutter's Wayland socket" test -S "$XDG_RUNTIME_DIR/wayland-0"
wait_for 20 "XWayland's display" grep -q "Using public X11 display" "$tmp/mutter.log"
display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$tmp/mutter.log" | head -1)
auth=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
[ -n "$display" ] && [ -n "$auth" ] || fail "mutter started no XWayland"
wait_for 20 "mutter's remote desktop" gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop \
  --object-path /org/gnome/Mutter/RemoteDesktop
export WAYLAND_DISPLAY=wayland-0 DISPLAY=$display XAUTHORITY=$auth
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME QT_QPA_PLATFORM=wayland
wait_for 20 "XWayland to answer" xprop -root _NET_SUPPORTING_WM_CHECK

text="ünï ✓ copied only"
b64() { printf '%s' "$1" | base64 -w0; }
mkfifo "$tmp/hold" "$tmp/served"

# A headless seat has a keyboard only once a session typed; without one no window has
# the keyboard's focus, and only the focused window is offered the clipboard.
"$rd" keyboard <"$tmp/hold" >"$tmp/keyboard.out" 2>"$tmp/keyboard.log" &
pids+=($!)
exec 5>"$tmp/hold"
wait_for 15 "a keyboard on the seat" grep -qx keyboard "$tmp/keyboard.out"
"$receiver" >"$tmp/receiver.out" 2>"$tmp/receiver.log" &
pids+=($!)
wait_for 15 "the receiver" grep -qx ready "$tmp/receiver.out"

# The dictation: copy-only, put on XWayland's CLIPBOARD, reported as copied.
"$copy" "$text" <"$tmp/served" >"$tmp/copy.out" 2>"$tmp/copy.log" &
pids+=($!)
exec 6>"$tmp/served"
wait_for 15 "the dictation's outcome" grep -q '^outcome ' "$tmp/copy.out"
grep -qx "paste copy-only" "$tmp/copy.out" || fail "the chooser did not choose copy-only: $(head -1 "$tmp/copy.out")"
grep -qx "clipboard xwayland" "$tmp/copy.out" || fail "the text was not copied through XWayland: $(sed -n 2p "$tmp/copy.out")"
grep -qx "outcome copied" "$tmp/copy.out" || fail "the dictation was reported as '$(grep '^outcome ' "$tmp/copy.out")'"
sleep 0.5
# No key went to any window: nothing typed, nothing pasted before the user's own Ctrl+V.
grep -q '^pasted \|^key ' "$tmp/receiver.out" && fail "keys reached the window before the user pressed any"
[ "$(DISPLAY=$display timeout 5 xclip -selection clipboard -o)" = "$text" ] ||
  fail "XWayland's clipboard does not hold the dictation"

# The user presses Ctrl+V in the focused native Wayland window (again, as a user would,
# if the seat's first keys went astray).
for attempt in 1 2 3; do
  "$rd" ctrlv >"$tmp/ctrlv.out" 2>"$tmp/ctrlv.log" || fail "the user's Ctrl+V could not be sent"
  grep -q '^pasted ' "$tmp/receiver.out" && break
  sleep 0.5
done
wait_for 5 "the user's paste" grep -q '^pasted ' "$tmp/receiver.out"
[ "$(sed -n 's/^pasted //p' "$tmp/receiver.out" | head -1)" = "$(b64 "$text") -" ] ||
  fail "the window pasted '$(grep '^pasted ' "$tmp/receiver.out" | head -1)', not the dictation"
echo "1 passed, 0 failed"
