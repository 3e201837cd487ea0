#!/usr/bin/env bash
# The voice shortcut through KDE's GlobalShortcuts portal on a real, headless KWin 5.27
# with xdg-desktop-portal and its KDE backend: keys typed through KWin's fake input (as
# a keyboard would) reach KWin's global shortcuts, the portal turns them into Activated
# and Deactivated, and the application dictates. Left Alt alone is the shortcut, the
# shape most likely to be refused. Dictations hear LibriVox recordings in real time.
set -u
bin=$1
keys=$2
here=$(dirname "$0")
. "$here/../../e2e/wayland.sh"
librivox=/usr/share/pocketsphinx/test/data/librivox
short="$librivox/sense_and_sensibility_01_austen_64kb-0880.wav"
fail() { desktop_fail "$*"; }
left_alt=56 left_ctrl=29 f9=67 f10=68 # evdev key codes

wayland_start --kwin --pulse
# The portal and its KDE backend are started by the bus on first use: with the session's
# display and desktop, or they would not find KWin.
wayland_as dbus-update-activation-environment WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_CURRENT_DESKTOP=KDE \
  XDG_SESSION_TYPE=wayland KDE_SESSION_VERSION=5 QT_QPA_PLATFORM=wayland || fail "activation environment"
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
wayland_as "$bin" settings pl.locale en-US >/dev/null || fail "settings"
wayland_as "$bin" settings pl.hasCompletedOnboarding true >/dev/null || fail "settings"
wayland_as "$bin" settings pl.voiceShortcut leftOption >/dev/null || fail "settings"
# A portal cannot lend Escape to one application; the user picks a cancel key instead.
wayland_as "$bin" settings pl.cancelShortcut '{"modifierKeyCodes":[59],"keyCode":109}' >/dev/null ||
  fail "settings: cancel shortcut"
rawlog="$XDG_DATA_HOME/Pellucast/corpus/en/raw_corpus.txt"
log_lines() { desktop_log_lines "$rawlog"; }
capturing() { desktop_capturing; }
not_capturing() { desktop_not_capturing; }
# press KEY-ACTIONS…: pellucast_kwin_keys in the session (press CODE, release CODE, tap CODE,
# sleep MS). A key's press and release come from one process, as from one keyboard.
press() { wayland_as "$keys" "$@" || fail "fake input: $*"; }
# hold_to_dictate SECONDS FILE WHAT: Left Alt held for SECONDS while FILE plays; one more
# raw log line.
hold_to_dictate() {
  local before holding
  before=$(log_lines)
  press press $left_alt sleep "$(($1 * 1000))" release $left_alt &
  holding=$!
  desktop_wait 10 "capture started: $3" capturing
  desktop_play "$2"
  wait "$holding"
  desktop_wait 60 "capture ended: $3" not_capturing
  wayland_wait_one_more 60 "logged: $3" "$bin" "$rawlog" "$before"
}
# double_tap: two taps of Left Alt. Each tap's press and release reach KWin in one
# request, so no tap can last past the hold threshold (0.15 s) however late this process
# runs; the taps come 100 ms apart, well inside the double-tap window (0.36 s).
double_tap() { press tap $left_alt sleep 100 tap $left_alt; }

# The bus starts the portal and its KDE backend at the first question; on a loaded machine
# that took longer than the application waits for an answer (5 s).
portal_answers() {
  wayland_as gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.GlobalShortcuts version
}
wayland_wait 60 "the desktop portal answers" portal_answers
doctor=$(wayland_as "$bin" doctor 2>/dev/null) || fail "doctor: $doctor"
[[ $doctor == *"[portal-shortcuts]"* ]] || fail "doctor does not choose the shortcut portal: $doctor"

# The portal's signals, to count what a held key sends.
wayland_spawn signals dbus-monitor --session \
  "type='signal',interface='org.freedesktop.portal.GlobalShortcuts'"
wayland_spawn app "$bin"
wayland_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"
bound() {
  wayland_as dbus-send --session --print-reply --dest=org.kde.kglobalaccel /component/pellucast \
    org.kde.kglobalaccel.Component.allShortcutInfos 2>/dev/null | grep -q voice; }
wayland_wait 60 "the portal bound the voice shortcut" bound
activations() { grep -c 'member=Activated' "$DESKTOP_TMP/signals.log"; }

# --- Double tap: hands-free until the next tap.
before=$(log_lines)
double_tap
# The first dictation also waits for the models to load.
desktop_wait 120 "hands-free capture" capturing
desktop_play "$short"
press tap $left_alt
desktop_wait 60 "capture ended" not_capturing
wayland_wait_one_more 60 "the hands-free dictation logged" "$bin" "$rawlog" "$before"

# --- Hold Left Alt to talk: one dictation, whatever the key's autorepeat sends.
activated=$(activations)
hold_to_dictate 8 "$librivox/sense_and_sensibility_01_austen_64kb-0930.wav" "Left Alt held"
desktop_log "a held Left Alt sent $(($(activations) - activated)) Activated"

# --- The cancel key ends a hands-free dictation without logging it; the voice shortcut
# works again afterwards.
before=$(log_lines)
double_tap
desktop_wait 10 "hands-free capture again" capturing
timeout 1.5 paplay -d nullsink "$short"
press press $left_ctrl sleep 50 tap $f10 sleep 30 release $left_ctrl
desktop_wait 10 "capture cancelled by Ctrl+F10" not_capturing
wayland_expect_none_logged "a cancelled dictation" "$bin" "$rawlog" "$before"
hold_to_dictate 6 "$short" "the shortcut after a cancel"

# --- Another shortcut chosen while running: the application opens a new portal session,
# KDE keeps the key it gave Pellucast first (its settings own it now), and the user is
# told where to change it; Left Alt goes on dictating.
wayland_as "$bin" settings pl.voiceShortcut rightOption >/dev/null || fail "settings"
wayland_wait 15 "the user told the desktop kept its key" grep -q "kept the key it already had" \
  "$DESKTOP_TMP/app.log"
hold_to_dictate 6 "$short" "Left Alt after the rebind"

# --- The user gives the shortcut another key in KDE's settings (as System Settings does,
# through kglobalaccel): Ctrl+F9 dictates at once. Held, F9 repeats and the portal sends
# Activated again and again; it is still one dictation.
ctrl_f9=$((0x04000000 + 0x01000038)) # Qt::ControlModifier + Qt::Key_F9
wayland_as gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
  --method org.kde.KGlobalAccel.setForeignShortcut \
  "['pellucast', 'voice', 'pellucast', 'Dictate (hold to talk, double-tap for hands-free)']" \
  "[$ctrl_f9]" >/dev/null || fail "kglobalaccel: setForeignShortcut"
before=$(log_lines) activated=$(activations)
press press $left_ctrl sleep 30 press $f9 sleep 6000 release $f9 sleep 30 release $left_ctrl &
holding=$!
desktop_wait 10 "capture started by Ctrl+F9" capturing
desktop_play "$short"
wait "$holding"
desktop_wait 60 "capture ended: Ctrl+F9" not_capturing
wayland_wait_one_more 60 "logged: Ctrl+F9" "$bin" "$rawlog" "$before"
repeats=$(($(activations) - activated))
desktop_log "a held Ctrl+F9 sent $repeats Activated"
[ "$repeats" -gt 1 ] || fail "F9 held sent no repeats ($repeats Activated): the test proves nothing about them"
desktop_log "KWin portal shortcut: all scenarios passed"
