#!/usr/bin/env bash
# The desktop application end to end: Xvfb, openbox, a tray host, a private PulseAudio
# whose microphone hears LibriVox recordings in real time, a receiver window with the
# focus, and `pellucast` itself. Dictations run through the real voice shortcut (Left
# Alt pressed with XTest) and through the remote control (`pellucast toggle|cancel`);
# the screenshots go to $DESKTOP_SHOTS. Taps are timed by the X server (pellucast_key_taps)
# and every count of the speech log waits until the application is idle.
set -u
bin=$1
receiver=$2
export DESKTOP_KEY_TAPS=$3
here=$(dirname "$0")
. "$here/../../e2e/desktop.sh"
. "$here/word_errors.sh"
librivox=/usr/share/pocketsphinx/test/data/librivox
fail() { desktop_fail "$*"; }

# Without a display: one line that says what is missing, and a failure status.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" 2>&1)
rc=$?
[ "$rc" -ne 0 ] || fail "started without a display"
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] && [[ $out == *DISPLAY* ]] || fail "no-display message: $out"
"$bin" toggle 2>/dev/null && fail "toggle succeeded with no application running"

desktop_start --wm --tray --pulse
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
"$bin" settings pl.locale en-US >/dev/null || fail "settings"
"$bin" settings pl.hasCompletedOnboarding true >/dev/null || fail "settings"
corpus="$XDG_DATA_HOME/Pellucast/corpus/en"
rawlog="$corpus/raw_corpus.txt"
# One positive rule that the recording 0880 ("he was not an ill disposed young man") fires.
cat >"$corpus/positive_corpus.json" <<'JSON'
{"entries": [{"to": "young gentleman", "from": ["young man"]}], "version": 2}
JSON

received="$DESKTOP_TMP/received.txt"
desktop_spawn receiver "$receiver" "$received"
desktop_wait 30 "receiver window" xdotool search --name '^Receiver$'

capturing() { pactl list source-outputs short 2>/dev/null | grep -q protocol-native; }
log_lines() { [ -f "$rawlog" ] && grep -c . "$rawlog" || echo 0; }
text_of() { [ -f "$received" ] && cat "$received"; }
words() { tr 'A-Z' 'a-z' | tr -c "a-z'\n" ' ' | tr -s ' ' | sed 's/^ //; s/ $//'; }

start_app() {
  desktop_spawn app "$bin"
  app_pid=$DESKTOP_PID_app
  desktop_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"
}

# dictate FILE [SHOT]: toggle on, play FILE into the microphone once the capture runs,
# toggle off. With SHOT, screenshots of the listening and transcribing indicator.
dictate() {
  "$bin" toggle || fail "toggle on"
  desktop_wait 120 "capture started" capturing
  desktop_play "$1" &
  local play=$!
  if [ -n "${2:-}" ]; then
    sleep 2.5
    desktop_screenshot "$2-listening"
  fi
  wait "$play"
  sleep 0.3
  "$bin" toggle || fail "toggle off"
  if [ -n "${2:-}" ]; then
    # Finalising takes a moment; a stopped process keeps its picture on screen.
    kill -STOP "$app_pid"
    desktop_screenshot "$2-transcribing"
    kill -CONT "$app_pid"
  fi
  desktop_wait 60 "capture ended" sh -c '! pactl list source-outputs short | grep -q protocol-native'
}

# --- Auto-paste off: the text stays on the clipboard with the copied notice ----------
"$bin" settings pl.autoPaste false >/dev/null
start_app
"$bin" || fail "a second launch did not exit 0"
kill -0 "$app_pid" 2>/dev/null || fail "the first instance ended after a second launch"
# ... and the first shows its settings window; Escape closes it again.
desktop_wait 30 "settings window after a second launch" xdotool search --onlyvisible --name ' — Pellucast$'
settings_win=$(xdotool search --onlyvisible --name ' — Pellucast$' | head -n 1)
xdotool windowactivate --sync "$settings_win" 2>/dev/null
xdotool key Escape
desktop_wait 10 "settings window closed" sh -c "! xdotool search --onlyvisible --name ' — Pellucast\$' >/dev/null"

dictate "$librivox/sense_and_sensibility_01_austen_64kb-0880.wav" indicator
desktop_wait 30 "copied text" sh -c "xclip -selection clipboard -o 2>/dev/null | grep -q 'young gentleman'"
desktop_screenshot indicator-copied-notice
desktop_wait_lines 30 "the copied dictation logged" "$rawlog" 1
grep -q 'young man' "$rawlog" || fail "the raw log holds the uncleaned text"

# The tray menu: opened with a right click on the icon, photographed, closed.
shoot_tray_menu() { # SHOT
  local tray
  tray=$(for id in $(xdotool search --class pellucast); do
    [ "$(xdotool getwindowname "$id")" = Pellucast ] &&
      xdotool getwindowgeometry "$id" | grep -q 'Geometry: [0-9][0-9]x' && echo "$id"
  done | head -n 1)
  [ -n "$tray" ] || fail "no tray icon"
  xdotool mousemove --window "$tray" 10 10 click 3
  desktop_wait 10 "tray menu" sh -c 'xdotool search --onlyvisible --class pellucast | while read w; do xdotool getwindowgeometry $w; done | grep -q "Geometry: [0-9][0-9][0-9]x[0-9][0-9][0-9]"'
  sleep 0.5
  desktop_screenshot "$1"
  xdotool key Escape
}
shoot_tray_menu tray-menu

# SIGTERM ends the application in order, also with the settings window open and a
# dictation running: the dictation is dropped (nothing logged or copied) and the hit of
# the rule reaches the metrics file.
"$bin" || fail "a second launch did not exit 0"
desktop_wait 30 "settings window" xdotool search --onlyvisible --name ' — Pellucast$'
"$bin" toggle >/dev/null || fail "toggle on"
desktop_wait 120 "capture started" capturing
timeout 3 paplay -d nullsink "$librivox/sense_and_sensibility_01_austen_64kb-0930.wav"
term_at=$(date +%s%N)
kill -TERM "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "SIGTERM did not end the application (settings window open, dictation running)"
desktop_log "SIGTERM to exit: $((($(date +%s%N) - term_at) / 1000000)) ms"
grep -q '"young gentleman"' "$corpus/.metrics.json" 2>/dev/null || fail "pending hit metrics were not written"
[ "$(log_lines)" = 1 ] || fail "the dictation running at SIGTERM was logged"

# --- Auto-paste on -------------------------------------------------------------------
"$bin" settings pl.autoPaste true >/dev/null
start_app
xdotool search --name '^Receiver$' windowactivate --sync 2>/dev/null

clear_receiver() {
  xdotool search --name '^Receiver$' windowactivate --sync 2>/dev/null
  xdotool key ctrl+a BackSpace
  desktop_wait 10 "receiver cleared" sh -c "[ ! -s '$received' ]"
}
# The live text against the reference transcript and against `pellucast transcribe` of
# the same recording: within 10 points of word error rate.
check_accuracy() { # FILE TEXT
  local id reference offline live n live_wer offline_wer
  id=$(basename "$1" .wav)
  reference=$(sed -n "s/^<s> \(.*\) <\/s> ($id)\$/\1/p" "$librivox/transcription")
  offline=$("$bin" transcribe --locale en-US "$1" 2>/dev/null | words)
  live=$(printf '%s' "$2" | words)
  n=$(echo "$reference" | wc -w)
  live_wer=$((100 * $(word_errors "$reference" "$live") / n))
  offline_wer=$((100 * $(word_errors "$reference" "$offline") / n))
  desktop_log "$id: word errors live ${live_wer}%, offline ${offline_wer}% ($live)"
  [ "$live_wer" -le $((offline_wer + 10)) ] || fail "$id: live WER ${live_wer}% vs offline ${offline_wer}%"
}
restore_check() {
  desktop_wait 30 "clipboard restored" sh -c "[ \"\$(xclip -selection clipboard -o 2>/dev/null)\" = 'clipboard from before' ]"
}

# Hold to talk with the real shortcut: the cleaned text arrives, one raw log line more,
# and the clipboard is the one from before.
printf 'clipboard from before' | xclip -selection clipboard
before=$(log_lines)
file="$librivox/sense_and_sensibility_01_austen_64kb-0890.wav"
xdotool keydown Alt_L
desktop_wait 120 "capture started by the shortcut" capturing
desktop_play "$file"
sleep 0.3
xdotool keyup Alt_L
desktop_wait 60 "text of the held dictation" test -s "$received"
desktop_wait_lines 30 "hold: one more raw log line" "$rawlog" $((before + 1))
check_accuracy "$file" "$(text_of)"
restore_check

# A too-short tap starts nothing (once the double-tap window has passed).
clear_receiver
desktop_tap Alt_L
sleep 1.5
desktop_wait_idle
capturing && fail "a short tap started a capture"

# Double tap: hands-free until the next tap.
before=$(log_lines)
file="$librivox/sense_and_sensibility_01_austen_64kb-0930.wav"
desktop_tap Alt_L 2
desktop_wait 120 "hands-free capture" capturing
desktop_play "$file"
sleep 0.3
desktop_tap Alt_L
desktop_wait 60 "text of the hands-free dictation" test -s "$received"
desktop_wait_lines 30 "double tap: one more raw log line" "$rawlog" $((before + 1))
check_accuracy "$file" "$(text_of)"
clear_receiver

# Escape cancels a held dictation: nothing pasted, nothing logged.
before=$(log_lines)
xdotool keydown Alt_L
desktop_wait 120 "capture started by the shortcut" capturing
timeout 3 paplay -d nullsink "$librivox/sense_and_sensibility_01_austen_64kb-0930.wav"
xdotool key Escape
xdotool keyup Alt_L
desktop_wait 30 "capture cancelled" sh -c '! pactl list source-outputs short | grep -q protocol-native'
desktop_wait_idle
[ "$(log_lines)" = "$before" ] || fail "an escaped dictation was logged"
[ -z "$(text_of)" ] || fail "an escaped dictation was pasted: $(text_of)"

# Escape also cancels a dictation the remote control started, and never reaches the
# window in front; the remote control says what it did, and that it did nothing.
escapes="$received.escapes"
rm -f "$escapes"
before=$(log_lines)
out=$("$bin" begin) || fail "begin"
[ "$out" = "dictation started" ] || fail "begin said: $out"
desktop_wait 120 "capture started" capturing
err=$("$bin" begin 2>&1) && fail "a begin while listening reported success"
[[ $err == *"already running"* ]] || fail "a begin while listening said: $err"
timeout 3 paplay -d nullsink "$librivox/sense_and_sensibility_01_austen_64kb-0930.wav"
xdotool key Escape
desktop_wait 30 "capture cancelled by Escape" sh -c '! pactl list source-outputs short | grep -q protocol-native'
err=$("$bin" end 2>&1) && fail "end after Escape reported success"
[[ $err == *"no dictation is running"* ]] || fail "end after Escape said: $err"
desktop_wait_idle
[ -s "$escapes" ] && fail "Escape reached the focused window"
[ "$(log_lines)" = "$before" ] || fail "a dictation escaped after begin was logged"
[ -z "$(text_of)" ] || fail "a dictation escaped after begin was pasted: $(text_of)"

# A hands-free dictation ended by the remote control leaves the shortcut idle: Escape
# reaches the window again and the next hold is a new dictation.
desktop_tap Alt_L 2
desktop_wait 120 "hands-free capture" capturing
sleep 0.5
"$bin" end >/dev/null || fail "end of a hands-free dictation"
desktop_wait 60 "capture ended" sh -c '! pactl list source-outputs short | grep -q protocol-native'
xdotool keydown Alt_L
desktop_poll 30 capturing || { xdotool keyup Alt_L; fail "the hold after a remote end started nothing"; }
xdotool keyup Alt_L
desktop_wait 60 "capture ended" sh -c '! pactl list source-outputs short | grep -q protocol-native'
xdotool key Escape
desktop_wait 10 "Escape reaching the window after the dictation ended" test -s "$escapes"

# Settings changed by another program take effect in the running application at once,
# without its settings window ever being opened.
# Right Alt first, held again until the change arrives, so that the Left Alt check below
# runs with the new shortcut in force. Right Alt by its keycode: for the keysym Alt_R
# xdotool also holds Left Alt.
"$bin" settings pl.voiceShortcut rightOption >/dev/null || fail "settings"
right_alt_dictates() {
  local held
  xdotool keydown 108
  desktop_poll 3 capturing
  held=$?
  xdotool keyup 108
  return "$held"
}
desktop_poll 60 right_alt_dictates || fail "Right Alt does not dictate after the shortcut changed"
desktop_wait 60 "capture ended" sh -c '! pactl list source-outputs short | grep -q protocol-native'
desktop_wait_idle
xdotool keydown Alt_L
desktop_poll 2 capturing && { xdotool keyup Alt_L; fail "Left Alt still dictates after the shortcut became Right Alt"; }
xdotool keyup Alt_L
"$bin" settings pl.voiceShortcut leftOption >/dev/null || fail "settings"
"$bin" settings pl.uiLanguage de >/dev/null || fail "settings"
sleep 1
shoot_tray_menu tray-menu-followed-to-german
"$bin" || fail "a second launch did not exit 0"
desktop_wait 30 "settings window in German" xdotool search --onlyvisible --name '^Allgemein — Pellucast$'
settings_win=$(xdotool search --onlyvisible --name '^Allgemein — Pellucast$' | head -n 1)
xdotool windowactivate --sync "$settings_win" 2>/dev/null
xdotool key Escape
"$bin" settings pl.uiLanguage auto >/dev/null || fail "settings"
desktop_wait 10 "settings window closed" sh -c "! xdotool search --onlyvisible --name ' — Pellucast\$' >/dev/null"
xdotool search --name '^Receiver$' windowactivate --sync 2>/dev/null

# Cancel through the remote control: nothing pasted, nothing logged.
before=$(log_lines)
"$bin" toggle || fail "toggle on"
desktop_wait 120 "capture started" capturing
timeout 3 paplay -d nullsink "$librivox/sense_and_sensibility_01_austen_64kb-0930.wav"
"$bin" cancel || fail "cancel"
desktop_wait_idle
[ "$(log_lines)" = "$before" ] || fail "a cancelled dictation was logged"
[ -z "$(text_of)" ] || fail "a cancelled dictation was pasted: $(text_of)"

# Silence: the energy gate drops it.
"$bin" toggle && desktop_wait 120 "capture started" capturing
sleep 2
"$bin" toggle
desktop_wait_idle
[ "$(log_lines)" = "$before" ] || fail "silence was logged"
[ -z "$(text_of)" ] || fail "silence was pasted: $(text_of)"

# Rapid start/stop sequences leave no stuck capture and the application alive.
for _ in $(seq 50); do "$bin" toggle >/dev/null 2>&1; "$bin" cancel >/dev/null 2>&1; done
kill -0 "$app_pid" 2>/dev/null || fail "the application died under rapid toggles"
desktop_wait 60 "no capture left running" sh -c '! pactl list source-outputs short | grep -q protocol-native'

# Toggle twice gives what a hold gives.
printf 'clipboard from before' | xclip -selection clipboard
file="$librivox/sense_and_sensibility_01_austen_64kb-0870.wav"
dictate "$file"
desktop_wait 30 "pasted text" test -s "$received"
desktop_wait_lines 30 "toggle: one more raw log line" "$rawlog" $((before + 1))
check_accuracy "$file" "$(text_of)"
restore_check

echo "desktop dictation: all checks passed"
