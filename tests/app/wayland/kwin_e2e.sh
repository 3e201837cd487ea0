#!/usr/bin/env bash
# Pellucast as a native Wayland client on a real, headless KWin 5.27 that checks who may
# use its fake input, as on a user's desktop: `pellucast doctor` names the backends chosen
# for KDE and that KWin granted fake input, and dictations started with `pellucast toggle`
# land in a Qt 6 Wayland receiver through the data-control clipboard and Ctrl+V typed with
# KWin's fake input; the clipboard from before (text, an image, then the formats a native
# window offered) comes back byte for byte, and the indicator (a layer-shell overlay)
# leaves the focus with the receiver. Two texts inserted 50 ms apart land in order, and a
# dictation lands after the user switched to the Dvorak layout.
#
# A build-tree binary (what `make run` starts) is named by no desktop file: it registers
# itself. With --installed, the tree is installed into a temporary prefix and the
# packaged desktop file grants it; only the first dictation runs then.
#   kwin_e2e.sh PELLUCAST RECEIVER SCREENSHOT-TOOL CLIPBOARD-OWNER PASTE-DRIVER KEY-TOOL [--installed BUILD-DIR]
set -u
bin=$1
receiver=$2
screenshot=$3
owner=$4
driver=$5
keys=$6
installed=
[ "${7:-}" = --installed ] && installed=$8
here=$(dirname "$0")
. "$here/../../e2e/wayland.sh"
librivox=/usr/share/pocketsphinx/test/data/librivox
short="$librivox/sense_and_sensibility_01_austen_64kb-0880.wav"
fail() { desktop_fail "$*"; }

if [ -n "$installed" ]; then
  prefix="$DESKTOP_TMP/prefix"
  cmake --install "$installed" --prefix "$prefix" >"$DESKTOP_TMP/install.log" 2>&1 ||
    fail "cmake --install: $(tail -n 5 "$DESKTOP_TMP/install.log")"
  bin="$prefix/bin/pellucast"
  grep -qx "Exec=$bin" "$prefix/share/applications/io.pellucast.Pellucast.desktop" ||
    fail "the installed desktop file does not name $bin: $(cat "$prefix/share/applications/io.pellucast.Pellucast.desktop")"
  export XDG_DATA_DIRS="$prefix/share:/usr/local/share:/usr/share"
fi
wayland_start --kwin --pulse --screenshots --permission-checks
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
wayland_as "$bin" settings pl.locale en-US >/dev/null || fail "settings"
wayland_as "$bin" settings pl.hasCompletedOnboarding true >/dev/null || fail "settings"
rawlog="$XDG_DATA_HOME/Pellucast/corpus/en/raw_corpus.txt"
log_lines() { desktop_log_lines "$rawlog"; }
capturing() { desktop_capturing; }
not_capturing() { desktop_not_capturing; }
local_entry="$XDG_DATA_HOME/applications/io.pellucast.Pellucast-local.desktop"

# KService's cache, as a session has it (for the installed program, with its packaged
# desktop file: a package's trigger rebuilds it). Without one KWin builds it at the first
# question, which here took longer than a client waits.
wayland_as kbuildsycoca5 >"$DESKTOP_TMP/kbuildsycoca.log" 2>&1 || fail "kbuildsycoca5"
# KWin checks: a program that no desktop file names gets no fake input.
why=$(wayland_as "$keys" 2>&1) && fail "KWin gave fake input to the unregistered key tool"
[[ $why == *"offers no fake input"* ]] || fail "the key tool failed otherwise: $why"

# The doctor names KDE's backends, one line per capability, and that KWin granted fake
# input to this very program. (Its status and the shortcut's line depend on whether the
# bus could start the desktop portal: not checked.)
doctor=$(wayland_as "$bin" doctor)
desktop_log "doctor: $doctor"
has_line() { grep -qxF -- "$1" <<<"$doctor" || fail "doctor lacks the line '$1': $doctor"; }
has_line "Session: Wayland (KDE Plasma)"
has_line "Text insertion [kwin-fake-input]: The clipboard and Ctrl+V through KWin's fake input"
has_line "Recording indicator [layer-shell]: An overlay at the bottom of the screen (layer shell)"
has_line "Fake input granted by KWin to $(readlink -f "$bin")"
grep -q "^Voice shortcut \[" <<<"$doctor" || fail "doctor has no shortcut line: $doctor"
if [ -n "$installed" ]; then
  [ -e "$local_entry" ] && fail "the installed program wrote an entry of its own: $(cat "$local_entry")"
else
  grep -qx "Exec=$(readlink -f "$bin")" "$local_entry" || fail "no entry of the build-tree binary's own"
fi
received="$DESKTOP_TMP/received.txt"
wayland_spawn receiver env QT_QPA_PLATFORM=wayland "$receiver" "$received"
active_is() { [ "$(wayland_kwin_active)" = "$1" ]; }
wayland_wait 30 "the Qt receiver is active" active_is pellucast_test_receiver

wayland_spawn app "$bin"
wayland_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"

# toggle_dictation FILE: `pellucast toggle` on, FILE into the microphone, toggle off;
# one more raw log line. The first one also waits for the models to load.
toggle_dictation() {
  local before
  before=$(log_lines)
  wayland_as "$bin" toggle >/dev/null || fail "toggle on"
  desktop_wait 120 "capture started" capturing
  desktop_play "$1"
  wayland_as "$bin" toggle >/dev/null || fail "toggle off"
  desktop_wait 60 "capture ended" not_capturing
  wayland_wait_one_more 60 "the dictation logged" "$bin" "$rawlog" "$before"
}

# --- Text on the clipboard before; the dictation lands, the text comes back unchanged.
printf 'clipboard from before: ünï ✓ 日本\n  two spaces, a tab\there' >"$DESKTOP_TMP/before.txt"
wayland_as sh -c "wl-copy < '$DESKTOP_TMP/before.txt'"
text_back() { wayland_as wl-paste -n | cmp -s - "$DESKTOP_TMP/before.txt"; }
desktop_wait 10 "the text on the clipboard" text_back
toggle_dictation "$short"
desktop_wait 30 "text in the Qt receiver" grep -q 'young' "$received"
desktop_log "Qt receiver received: $(cat "$received")"
desktop_wait 10 "the text from before back on the clipboard" text_back
if [ -n "$installed" ]; then
  desktop_log "KWin, installed: the first dictation passed"
  exit 0
fi
# The paste driver is a test tool: the test names it in a desktop file of its own.
wayland_kwin_register "$driver"

# --- An image on the clipboard before. While listening the indicator is up and the
# receiver stays active; the second text lands and the image comes back byte for byte.
convert -size 24x16 xc:'#3a7bd5' "$DESKTOP_TMP/before.png"
wayland_as sh -c "wl-copy --type image/png < '$DESKTOP_TMP/before.png'"
image_back() {
  [ "$(wayland_as wl-paste --list-types)" = image/png ] &&
    wayland_as wl-paste --type image/png | cmp -s - "$DESKTOP_TMP/before.png"
}
desktop_wait 10 "the image on the clipboard" image_back
before=$(log_lines)
wayland_as "$bin" toggle >/dev/null || fail "toggle on"
desktop_wait 10 "capture started" capturing
desktop_play "$short" &
play=$!
sleep 1.5
wayland_kwin_screenshot "$screenshot" kwin-indicator-listening
active_is pellucast_test_receiver || fail "the indicator took the focus: $(wayland_kwin_active) is active"
wait "$play"
wayland_as "$bin" toggle >/dev/null || fail "toggle off"
wayland_wait_one_more 60 "the dictation logged" "$bin" "$rawlog" "$before"
desktop_wait 30 "the second text in the Qt receiver" sh -c "[ \$(grep -o young '$received' | wc -l) = 2 ]"
desktop_wait 10 "the image back on the clipboard" image_back
desktop_log "Qt receiver received: $(cat "$received")"

# --- Two texts 50 ms apart land in order, and the clipboard from before comes back.
wayland_as sh -c "wl-copy < '$DESKTOP_TMP/before.txt'"
desktop_wait 10 "the text on the clipboard" text_back
wayland_spawn driver "$driver" 50 "first text. " "second text."
# KWin hashes the whole driver (50 MB in a debug build) at each of its connections before
# answering: seconds each on a loaded machine.
desktop_wait 60 "both pastes done" grep -q restored "$DESKTOP_TMP/driver.log"
[ "$(grep -c pasted "$DESKTOP_TMP/driver.log")" = 2 ] || fail "paste driver: $(cat "$DESKTOP_TMP/driver.log")"
desktop_wait 10 "both texts in order" grep -q 'first text. second text.' "$received"
desktop_wait 10 "the text from before after two pastes" text_back
kill "$DESKTOP_PID_driver"

# --- A native window owns the clipboard with a format of its own, binary: every format
# comes back byte for byte once the dictation is pasted into that window.
wayland_spawn owner env QT_QPA_PLATFORM=wayland "$owner" --copy "copied in a window ✓"
desktop_wait 30 "the window owns the clipboard" grep -qx copied "$DESKTOP_TMP/owner.log"
format_back() {
  [ "$(wayland_as wl-paste -n)" = "copied in a window ✓" ] &&
    [ "$(wayland_as wl-paste --type application/x-pellucast-test | base64 -w0)" = "$(printf '\001\002 bytes' | base64 -w0)" ]
}
desktop_wait 10 "the window's formats on the clipboard" format_back
toggle_dictation "$short"
pasted_into_owner() {
  local text
  for text in $(sed -n 's/^pasted \([^ ]*\) .*/\1/p' "$DESKTOP_TMP/owner.log"); do
    base64 -d <<<"$text" | grep -q young && return 0
  done
  return 1
}
desktop_wait 30 "the text pasted into the window" pasted_into_owner
desktop_wait 10 "the window's formats back on the clipboard" format_back

# --- The user adds Dvorak as a second layout and switches to it while the application
# runs: KWin hands out a new keymap, where the key labelled V types "k", and tells the
# active layout only to the focused window (the application asks KWin's keyboard
# service). The paste still arrives as Ctrl+V.
printf '[Layout]\nUse=true\nLayoutList=us,us\nVariantList=,dvorak\n' >"$XDG_CONFIG_HOME/kxkbrc"
wayland_as dbus-send --session --type=signal /Layouts org.kde.keyboard.reloadConfig ||
  fail "could not ask KWin to reload the layouts"
keyboard() {
  wayland_as gdbus call --session --dest org.kde.keyboard --object-path /Layouts \
    --method "org.kde.KeyboardLayouts.$1" "${@:2}"
}
has_dvorak() { keyboard getLayoutsList 2>/dev/null | grep -q "('us', '', 'English (Dvorak)')\]"; }
desktop_wait 10 "KWin with Dvorak as the second layout" has_dvorak
keyboard setLayout 1 >/dev/null || fail "could not switch KWin to Dvorak"
on_dvorak() { [ "$(keyboard getLayout)" = "(uint32 1,)" ]; }
desktop_wait 10 "KWin on the Dvorak layout" on_dvorak
pastes_into_owner() {
  local text count=0
  for text in $(sed -n 's/^pasted \([^ ]*\) .*/\1/p' "$DESKTOP_TMP/owner.log"); do
    base64 -d <<<"$text" | grep -q young && count=$((count + 1))
  done
  [ "$count" = "$1" ]
}
toggle_dictation "$short"
desktop_wait 30 "the text pasted into the window under Dvorak" pastes_into_owner 2
desktop_wait 10 "the window's formats back on the clipboard under Dvorak" format_back
desktop_log "KWin: all scenarios passed"
