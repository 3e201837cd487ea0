#!/usr/bin/env bash
# Pellucast as a native Wayland client on a real, headless sway: the voice shortcut
# through sway's bindings (pressed with wtype, a virtual keyboard), the text into foot
# and into a Qt receiver through the input method or the clipboard and a virtual
# keyboard, the clipboard given back, and the indicator as a layer-shell surface.
# One sway runs all scenarios; dictations hear LibriVox recordings in real time.
set -u
bin=$1
receiver=$2
driver=$3
here=$(dirname "$0")
. "$here/../../e2e/wayland.sh"
librivox=/usr/share/pocketsphinx/test/data/librivox
short="$librivox/sense_and_sensibility_01_austen_64kb-0880.wav"
fail() { desktop_fail "$*"; }

wayland_start --sway --pulse
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
wayland_as "$bin" settings pl.locale en-US >/dev/null || fail "settings"
wayland_as "$bin" settings pl.hasCompletedOnboarding true >/dev/null || fail "settings"
rawlog="$XDG_DATA_HOME/Pellucast/corpus/en/raw_corpus.txt"
log_lines() { desktop_log_lines "$rawlog"; }
capturing() { desktop_capturing; }
not_capturing() { desktop_not_capturing; }

# The doctor names sway's backends.
doctor=$(wayland_as "$bin" doctor) || fail "doctor: $doctor"
for id in sway-ipc input-method layer-shell; do
  [[ $doctor == *"[$id]"* ]] || fail "doctor does not choose $id: $doctor"
done

# foot runs `cat` into a file (without line buffering, so a text without a newline arrives).
foot_out="$DESKTOP_TMP/foot.txt"
: >"$foot_out"
[ "$(id -u)" = 0 ] && chown "$WAYLAND_USER:" "$foot_out"
wayland_spawn foot foot --app-id pellucast-foot sh -c "stty -icanon -echo; cat > '$foot_out'"
focused_is() { [ "$(wayland_focused_app)" = "$1" ]; }
wayland_wait 30 "foot has the focus" focused_is pellucast-foot

wayland_spawn app "$bin"
wayland_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"

# toggle_dictation FILE: `pellucast toggle` on, FILE into the microphone, toggle off;
# one more raw log line. The first one also waits for the models to load.
toggle_dictation() {
  local before
  before=$(log_lines)
  wayland_as "$bin" toggle || fail "toggle on"
  desktop_wait 120 "capture started" capturing
  desktop_play "$1"
  wayland_as "$bin" toggle || fail "toggle off"
  desktop_wait 60 "capture ended" not_capturing
  wayland_wait_one_more 60 "the dictation logged" "$bin" "$rawlog" "$before"
}
clipboard_is() { [ "$(wayland_as wl-paste -n 2>/dev/null)" = "$1" ]; }

# --- The remote control into foot, through the input method; the clipboard untouched.
wayland_as sh -c 'printf "clipboard from before" | wl-copy'
toggle_dictation "$short"
desktop_wait 30 "text in foot" grep -q 'young gentleman\|young man' "$foot_out"
desktop_log "foot received: $(cat "$foot_out")"
desktop_wait 10 "the clipboard from before" clipboard_is "clipboard from before"

# hold SECONDS KEY — holds KEY in one wtype process (a new virtual keyboard per call
# loses its first key, and its end would release the key early).
hold() { wayland_as wtype -s 150 -P "$2" -s "$(($1 * 1000))" -p "$2"; }

# dictate_hold KEY FILE: hold KEY while FILE plays; one more raw log line.
dictate_hold() {
  local before keys
  before=$(log_lines)
  hold 6 "$1" &
  keys=$!
  desktop_wait 10 "capture started by $1" capturing
  desktop_play "$2"
  wait "$keys"
  desktop_wait 60 "capture ended" not_capturing
  wayland_wait_one_more 60 "the held dictation logged" "$bin" "$rawlog" "$before"
}

# --- Hold Left Alt (a modifier alone) to talk.
: >"$foot_out"
dictate_hold Alt_L "$librivox/sense_and_sensibility_01_austen_64kb-0930.wav"
desktop_wait 30 "held text in foot" grep -q 'amiable' "$foot_out"

# --- Double tap: hands-free until the next tap. wtype sends each tap's press and release
# back to back and keeps the 100 ms between the taps itself, so the script's own timing
# plays no part: taps far shorter than the hold threshold (0.15 s), well inside the
# double-tap window (0.36 s).
before=$(log_lines)
wayland_as wtype -s 150 -k Alt_L -s 100 -k Alt_L
desktop_wait 10 "hands-free capture" capturing
desktop_play "$short"
wayland_as wtype -s 150 -k Alt_L
desktop_wait 60 "capture ended" not_capturing
wayland_wait_one_more 60 "the hands-free dictation logged" "$bin" "$rawlog" "$before"

# --- Escape cancels a held dictation: nothing logged, kept from foot; free again after.
: >"$foot_out"
before=$(log_lines)
hold 4 Alt_L &
keys=$!
desktop_wait 10 "capture started by the shortcut" capturing
timeout 1.5 paplay -d nullsink "$short"
wayland_as wtype -s 150 -k Escape
desktop_wait 10 "capture cancelled" not_capturing
wait "$keys"
wayland_expect_none_logged "an escaped dictation" "$bin" "$rawlog" "$before"
grep -q $'\e' "$foot_out" && fail "the Escape that cancelled reached foot"
wayland_as wtype -s 150 -k Escape
desktop_wait 10 "Escape reaches foot when no dictation runs" grep -q $'\e' "$foot_out"

# --- A config reload drops run-time bindings; the application binds them again.
wayland_as swaymsg reload >/dev/null || fail "swaymsg reload"
sleep 1
: >"$foot_out"
dictate_hold Alt_L "$short"
desktop_wait 30 "text after the reload" grep -q 'young' "$foot_out"

# --- A Qt 6 Wayland receiver (no text-input: the clipboard and Ctrl+V); the indicator is
# a layer-shell surface that leaves the focus with it; an image on the clipboard comes
# back byte for byte.
received="$DESKTOP_TMP/received.txt"
wayland_spawn receiver env QT_QPA_PLATFORM=wayland "$receiver" "$received"
wayland_wait 30 "the Qt receiver has the focus" focused_is pellucast_test_receiver
convert -size 24x16 xc:'#3a7bd5' "$DESKTOP_TMP/before.png"
wayland_as sh -c "wl-copy --type image/png < '$DESKTOP_TMP/before.png'"
before=$(log_lines)
wayland_as "$bin" toggle || fail "toggle on"
desktop_wait 10 "capture started" capturing
desktop_play "$short" &
play=$!
sleep 1.5
wayland_screenshot sway-indicator-listening
focused_is pellucast_test_receiver || fail "the indicator took the focus"
wait "$play"
wayland_as "$bin" toggle || fail "toggle off"
desktop_wait 60 "text in the Qt receiver" grep -q 'young' "$received"
wayland_wait_one_more 60 "the dictation logged" "$bin" "$rawlog" "$before"
image_back() { wayland_as wl-paste --type image/png | cmp -s - "$DESKTOP_TMP/before.png"; }
desktop_wait 10 "the image back on the clipboard" image_back
desktop_log "Qt receiver received: $(cat "$received")"

# --- Two texts 50 ms apart land in order, and the clipboard from before comes back.
wayland_as sh -c 'printf "clipboard from before" | wl-copy'
: >"$received"
wayland_spawn driver "$driver" 50 "first text. " "second text."
desktop_wait 15 "both pastes done" grep -q restored "$DESKTOP_TMP/driver.log"
[ "$(grep -c pasted "$DESKTOP_TMP/driver.log")" = 2 ] || fail "paste driver: $(cat "$DESKTOP_TMP/driver.log")"
desktop_wait 10 "both texts in order" grep -q 'first text. second text.' "$received"
desktop_wait 10 "the clipboard from before after two pastes" clipboard_is "clipboard from before"
kill "$DESKTOP_PID_driver"

# --- On quitting, the application's bindings go: Left Alt runs nothing of ours any more.
# F12 is bound to a marker of the test's own: typed after Left Alt by the same virtual
# keyboard, its binding event says that sway has handled the Left Alt before it.
wayland_as swaymsg -- bindsym --no-repeat F12 nop pellucast-e2e-marker >/dev/null || fail "swaymsg bindsym F12"
wayland_spawn bindings swaymsg -t subscribe -m '["binding"]'
count_in_bindings() { grep -c "$1" "$DESKTOP_TMP/bindings.log"; }
markers_seen() { [ "$(count_in_bindings pellucast-e2e-marker)" -ge "$1" ]; }
# Subscribed once a marker typed now comes back as an event.
marker_comes_back() { wayland_as wtype -k F12 && desktop_poll 1 markers_seen 1; }
desktop_wait 15 "the binding events subscribed" marker_comes_back
markers=$(count_in_bindings pellucast-e2e-marker)
wayland_as wtype -s 150 -k Alt_L -k F12
desktop_wait 10 "a tap seen while running" markers_seen $((markers + 1))
[ "$(count_in_bindings 'nop pellucast ')" = 2 ] || fail "a tap while running: $(cat "$DESKTOP_TMP/bindings.log")"
kill -TERM "$DESKTOP_PID_app"
desktop_wait 15 "the application ended" sh -c "! kill -0 $DESKTOP_PID_app 2>/dev/null"
wayland_as wtype -s 150 -k Alt_L -k F12
desktop_wait 10 "the tap after quitting handled" markers_seen $((markers + 2))
[ "$(count_in_bindings 'nop pellucast ')" = 2 ] || fail "bindings left after quitting: $(cat "$DESKTOP_TMP/bindings.log")"
desktop_log "sway: all scenarios passed"
