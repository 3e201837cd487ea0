#!/usr/bin/env bash
# What becomes of a dictation's text, end to end on the private X11 desktop: two
# dictations into one window read as one text; a window that takes Ctrl+V and reads
# nothing leaves the text on the clipboard and the user is told so; the tray menu's
# Recent Dictations and `pellucast last` give the text back. Screenshots of the menu
# and of the General pane (English and German) go to $DESKTOP_SHOTS.
set -u
bin=$1
receiver=$2
here=$(dirname "$0")
. "$here/../../e2e/desktop.sh"
librivox=/usr/share/pocketsphinx/test/data/librivox
fail() { desktop_fail "$*"; }

out=$("$bin" last 2>&1) && fail "last succeeded with no application running"
[[ $out == *"not running"* ]] || fail "last without an application said: $out"

desktop_start --wm --tray --pulse
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
"$bin" settings pl.locale en-US >/dev/null || fail "settings"
"$bin" settings pl.hasCompletedOnboarding true >/dev/null || fail "settings"

received="$DESKTOP_TMP/received.txt"
ignored="$DESKTOP_TMP/ignored.txt"
desktop_spawn receiver "$receiver" "$received"
desktop_wait 30 "receiver window" xdotool search --name '^Receiver$'
desktop_spawn deaf "$receiver" "$ignored" --ignore-paste
desktop_wait 30 "deaf receiver window" xdotool search --name '^Deaf Receiver$'

capturing() { pactl list source-outputs short 2>/dev/null | grep -q protocol-native; }
text_of() { [ -f "$1" ] && cat "$1"; }
focus() { xdotool search --name "^$1\$" windowactivate --sync 2>/dev/null; }
clipboard() { xclip -selection clipboard -o 2>/dev/null; }

desktop_spawn app "$bin"
app_pid=$DESKTOP_PID_app
desktop_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"
out=$("$bin" last 2>&1) && fail "last succeeded before any dictation"
[[ $out == *"no dictation"* ]] || fail "last before any dictation said: $out"

dictate() { # FILE
  "$bin" toggle >/dev/null || fail "toggle on"
  desktop_wait 120 "capture started" capturing
  desktop_play "$1"
  sleep 0.3
  "$bin" toggle >/dev/null || fail "toggle off"
  desktop_wait 60 "capture ended" sh -c '! pactl list source-outputs short | grep -q protocol-native'
}

# --- Two dictations into one window: one space between them ----------------------------
file="$librivox/sense_and_sensibility_01_austen_64kb-0880.wav" # "he was not an ill disposed young man"
focus Receiver
dictate "$file"
desktop_wait 60 "the first dictation" grep -q 'young man' "$received"
first=$(text_of "$received")
dictate "$file"
desktop_wait 60 "the second dictation" sh -c "[ \"\$(cat '$received')\" != '$first' ]"
sleep 0.5
both=$(text_of "$received")
desktop_log "two dictations: $both"
[[ $both == "$first "[A-Za-z]* ]] || fail "the second dictation is not one space after the first: '$both'"
grep -Eq 'man[.,]? [Hh]e was' <<<"$both" || fail "expected '… man. He was …': '$both'"
[[ $both == *"  "* ]] && fail "two spaces between the dictations: '$both'"

# Switched off, the next one follows directly.
"$bin" settings pl.spaceBetweenDictations false >/dev/null || fail "settings"
sleep 1
dictate "$file"
desktop_wait 60 "the third dictation" sh -c "[ \"\$(cat '$received')\" != '$both' ]"
sleep 0.5
third=$(text_of "$received")
[[ $third == "$both"[A-Za-z]* ]] || fail "with the setting off the third dictation is not glued on: '$third'"
"$bin" settings pl.spaceBetweenDictations true >/dev/null || fail "settings"

# --- A window that ignores Ctrl+V: the text stays on the clipboard ----------------------
printf 'clipboard from before' | xclip -selection clipboard
focus 'Deaf Receiver'
lines_before=$(wc -l <"$DESKTOP_TMP/app.log")
dictate "$librivox/sense_and_sensibility_01_austen_64kb-0890.wav"
desktop_wait 30 "the copied notice on the terminal" sh -c \
  "tail -n +$((lines_before + 1)) '$DESKTOP_TMP/app.log' | grep -q 'it stays on the clipboard'"
desktop_screenshot indicator-copied-not-fetched
kept=$(clipboard)
desktop_log "left on the clipboard: $kept"
[ -n "$kept" ] && [ "$kept" != 'clipboard from before' ] || fail "the unfetched text is not on the clipboard: '$kept'"
sleep 1.5 # longer than any restore would wait
[ "$(clipboard)" = "$kept" ] || fail "the clipboard changed after the copied notice: '$(clipboard)'"
targets=$(xclip -selection clipboard -t TARGETS -o 2>/dev/null)
[[ $targets == *nspasteboard* || $targets == *passwordManagerHint* ]] &&
  fail "the copied text still carries the transient markers: $targets"
[ -s "$ignored" ] && fail "the deaf receiver got text: $(cat "$ignored")"

# `pellucast last` prints the newest dictation, exactly; --copy puts it on the clipboard.
last=$("$bin" last) || fail "last"
[ "$last" = "$kept" ] || fail "last printed '$last', the clipboard holds '$kept'"
printf 'something else' | xclip -selection clipboard
"$bin" last --copy >/dev/null || fail "last --copy"
desktop_wait 10 "the newest dictation copied" sh -c "[ \"\$(xclip -selection clipboard -o 2>/dev/null)\" = '$last' ]"

# --- The tray menu's Recent Dictations --------------------------------------------------
tray_icon() {
  for id in $(xdotool search --class pellucast); do
    [ "$(xdotool getwindowname "$id")" = Pellucast ] &&
      xdotool getwindowgeometry "$id" | grep -q 'Geometry: [0-9][0-9]x' && echo "$id"
  done | head -n 1
}
menu_windows() { # the application's menu windows on screen, one id a line
  xdotool search --onlyvisible --class pellucast 2>/dev/null | while read -r w; do
    xdotool getwindowgeometry "$w" | grep -q 'Geometry: [0-9][0-9][0-9]x[0-9][0-9]' && echo "$w"
  done
}
menus_open() { menu_windows | wc -l; }
export -f menu_windows menus_open
# Opens the menu and its first enabled item, Recent Dictations, with the keyboard; the
# submenu's window is left in $submenu.
submenu=
open_recent() { # SHOT
  local tray main
  tray=$(tray_icon)
  [ -n "$tray" ] || fail "no tray icon"
  xdotool mousemove --window "$tray" 10 10 click 3
  desktop_wait 10 "tray menu" bash -c '[ "$(menus_open)" -ge 1 ]'
  sleep 0.3
  main=$(menu_windows)
  xdotool key Down Right
  desktop_wait 10 "Recent Dictations submenu" bash -c '[ "$(menus_open)" -ge 2 ]'
  sleep 0.5
  submenu=$(menu_windows | grep -vxF "$main" | head -n 1)
  [ -n "${1:-}" ] && desktop_screenshot "$1"
}
# Clicks the submenu's first item (ROW first) or its last (ROW last).
choose() { # ROW
  local height y
  height=$(xdotool getwindowgeometry "$submenu" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
  if [ "$1" = first ]; then y=14; else y=$((height - 14)); fi
  xdotool mousemove --window "$submenu" 40 "$y" click 1
  desktop_wait 10 "the menu to close" bash -c "! menu_windows | grep -qxF '$submenu'"
}
# Choosing the newest entry pastes it into the window in front.
focus Receiver
before=$(text_of "$received")
open_recent tray-menu-recent-dictations
choose first
desktop_wait 30 "the recent dictation pasted" sh -c "[ \"\$(cat '$received')\" != '$before' ]"
sleep 0.5
after=$(text_of "$received")
desktop_log "after choosing the newest recent dictation: $after"
[[ $after == "$before"*"$last" ]] || fail "choosing the newest entry did not paste '$last': '$after'"
# "Clear" empties the list: the menu says so and `last` has nothing.
open_recent
choose last
open_recent tray-menu-recent-dictations-cleared
xdotool key Escape Escape
out=$("$bin" last 2>&1) && fail "last succeeded after Clear: $out"
[[ $out == *"no dictation"* ]] || fail "last after Clear said: $out"

# The menu in German.
"$bin" settings pl.uiLanguage de >/dev/null || fail "settings"
sleep 1
open_recent tray-menu-recent-dictations-german
xdotool key Escape Escape
# The General pane with the new setting, in German and in English.
"$bin" || fail "a second launch did not exit 0"
desktop_wait 30 "settings window in German" xdotool search --onlyvisible --name '^Allgemein — Pellucast$'
# Down to the paste settings, where the new one is.
scroll_settings() {
  local win
  win=$(xdotool search --onlyvisible --name ' — Pellucast$' | head -n 1)
  # Over the labels: a wheel over a picker would change its value.
  xdotool mousemove --window "$win" 80 420 click --repeat 10 --delay 50 5
  sleep 0.5
}
scroll_settings
desktop_screenshot general-pane-space-between-dictations-german
"$bin" settings pl.uiLanguage en >/dev/null || fail "settings"
desktop_wait 30 "settings window in English" xdotool search --onlyvisible --name '^General — Pellucast$'
scroll_settings
desktop_screenshot general-pane-space-between-dictations
xdotool search --onlyvisible --name '^General — Pellucast$' windowactivate --sync 2>/dev/null
xdotool key Escape
desktop_wait 10 "settings window closed" sh -c "! xdotool search --onlyvisible --name ' — Pellucast\$' >/dev/null"

kill -0 "$app_pid" 2>/dev/null || fail "the application ended"

echo "desktop paste outcome: all checks passed"
