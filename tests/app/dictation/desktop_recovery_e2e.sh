#!/usr/bin/env bash
# The desktop application around its edges, end to end: a dictation while the setup
# guide waits for a test lands in the guide's test box; a speech log that cannot be
# written still lets the text through and says so; the microphone vanishing in the
# middle of a dictation gives a clear warning (another one picked by the user does not),
# and the next dictation works once it is back. Real application, real PulseAudio, LibriVox speech in real time.
set -u
bin=$1
receiver=$2
here=$(dirname "$0")
. "$here/../../e2e/desktop.sh"
librivox=/usr/share/pocketsphinx/test/data/librivox
fail() { desktop_fail "$*"; }

desktop_start --wm --tray --pulse
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
"$bin" settings pl.locale en-US >/dev/null || fail "settings"
corpus="$XDG_DATA_HOME/Pellucast/corpus/en"
rawlog="$corpus/raw_corpus.txt"
received="$DESKTOP_TMP/received.txt"
# "He was not an ill disposed young man."
sentence="$librivox/sense_and_sensibility_01_austen_64kb-0880.wav"

capturing() { pactl list source-outputs short 2>/dev/null | grep -q protocol-native; }
log_lines() { [ -f "$rawlog" ] && grep -c . "$rawlog" || echo 0; }
indicator_shown() { xdotool search --onlyvisible --name '^Pellucast Indicator$' >/dev/null 2>&1; }

# dictate FILE: toggle on, play FILE into the microphone once the capture runs, toggle off.
dictate() {
  "$bin" toggle || fail "toggle on"
  desktop_wait 120 "capture started" capturing
  desktop_play "$1"
  sleep 0.3
  "$bin" toggle || fail "toggle off"
  desktop_wait 60 "capture ended" sh -c '! pactl list source-outputs short | grep -q protocol-native'
}

# The first-run guide: its big window (the tray icon's window has the same name).
guide_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Pellucast$' 2>/dev/null); do
    xdotool getwindowgeometry "$id" | grep -q 'Geometry: [0-9][0-9][0-9]x[0-9][0-9][0-9]' && echo "$id"
  done | head -n 1
}

# --- A dictation while the guide's test box waits lands in the box ---------------------
# A first launch opens the guide; its round "Next" button (bottom right) leads to the test.
desktop_spawn app "$bin"
app_pid=$DESKTOP_PID_app
desktop_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"
desktop_wait 30 "the setup guide" sh -c "$(declare -f guide_window); [ -n \"\$(guide_window)\" ]"
guide=$(guide_window)
xdotool windowactivate --sync "$guide" 2>/dev/null
eval "$(xdotool getwindowgeometry --shell "$guide")"
xdotool mousemove --window "$guide" $((WIDTH - 44)) $((HEIGHT - 38)) click 1
sleep 1
printf 'clipboard from before' | xclip -selection clipboard
dictate "$sentence"
desktop_wait 30 "the dictation logged" sh -c "[ \$(grep -c . '$rawlog' 2>/dev/null || echo 0) -ge 1 ]"
sleep 1
desktop_screenshot guide-test-box
# The box's text, copied out of it: what was said, cleaned.
xdotool mousemove --window "$guide" $((WIDTH / 2)) $((HEIGHT * 2 / 5)) click 1
xdotool key ctrl+a ctrl+c
desktop_wait 10 "the test box's text" sh -c "xclip -selection clipboard -o 2>/dev/null | grep -qi 'young man'"
xdotool key Escape
kill -TERM "$app_pid"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "SIGTERM did not end the application"
"$bin" settings pl.hasCompletedOnboarding true >/dev/null
[ "$("$bin" settings pl.hasCompletedOnboarding)" = true ] || fail "the guide did not stay finished"

# --- The rest dictates into a receiver window -------------------------------------------
desktop_spawn receiver "$receiver" "$received"
desktop_wait 30 "receiver window" xdotool search --name '^Receiver$'
desktop_spawn app2 "$bin"
app_pid=$DESKTOP_PID_app2
desktop_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"
focus_receiver() { xdotool search --name '^Receiver$' windowactivate --sync 2>/dev/null; }
clear_receiver() {
  focus_receiver
  xdotool key ctrl+a BackSpace
  desktop_wait 10 "receiver cleared" sh -c "[ ! -s '$received' ]"
}

# --- A speech log that cannot be written: the text still arrives, the failure is said ---
# Root writes into read-only folders, so the log's path is taken by a folder instead.
focus_receiver
before=$(log_lines)
mv "$rawlog" "$rawlog.kept"
mkdir "$rawlog"
dictate "$sentence"
desktop_wait 60 "text pasted despite the log" sh -c "grep -qi 'young man' '$received'"
desktop_wait 10 "the warning on the indicator" indicator_shown
desktop_screenshot indicator-log-not-saved
grep -q 'not saved to the speech log' "$DESKTOP_TMP/app2.log" || fail "the log failure was not reported"
kill -0 "$app_pid" 2>/dev/null || fail "the application ended"
rmdir "$rawlog"
mv "$rawlog.kept" "$rawlog"
clear_receiver
dictate "$sentence"
desktop_wait 60 "text pasted" sh -c "grep -qi 'young man' '$received'"
desktop_wait_lines 30 "logged again" "$rawlog" $((before + 1))

# --- Another microphone picked in the sound settings mid-dictation is no loss -------------
# (The speaker's monitor hears the same recording as the virtual microphone.)
clear_receiver
"$bin" toggle || fail "toggle on"
desktop_wait 120 "capture started" capturing
output=$(pactl list source-outputs short | awk '/protocol-native/ { print $1; exit }')
pactl move-source-output "$output" nullsink.monitor || fail "moving the capture"
desktop_play "$sentence"
capturing || fail "a move the user asked for ended the dictation"
sleep 0.3
"$bin" toggle || fail "toggle off"
desktop_wait 60 "text of the moved dictation" sh -c "grep -qi 'young man' '$received'"
grep -q 'microphone went away' "$DESKTOP_TMP/app2.log" && fail "a move was reported as a lost microphone"

# --- The microphone vanishes in the middle of a dictation --------------------------------
clear_receiver
mic=$(pactl list modules short | awk '$2 == "module-remap-source" { print $1 }')
[ -n "$mic" ] || fail "no virtual microphone module"
"$bin" toggle || fail "toggle on"
desktop_wait 120 "capture started" capturing
desktop_play "$sentence"
pactl unload-module "$mic"
desktop_wait 30 "the capture ended with the microphone" sh -c '! pactl list source-outputs short | grep -q protocol-native'
desktop_wait 30 "the indicator" indicator_shown
grep -q 'microphone went away' "$DESKTOP_TMP/app2.log" || fail "the lost microphone was not reported"
desktop_wait 60 "what was heard before is pasted" sh -c "grep -qi 'young man' '$received'"
# The warning follows the inserted text.
desktop_screenshot indicator-microphone-lost
kill -0 "$app_pid" 2>/dev/null || fail "the application ended"
# ... and once it is back the next dictation works.
pactl load-module module-remap-source source_name=virtmic master=nullsink.monitor \
  source_properties=device.description=Microphone >/dev/null || fail "microphone back"
pactl set-default-source virtmic
clear_receiver
dictate "$sentence"
desktop_wait 60 "text of the dictation after the microphone came back" sh -c "grep -qi 'young man' '$received'"

echo "desktop recovery: all checks passed"
