#!/usr/bin/env bash
# A Spanish dictation end to end on the private desktop. With es-ES chosen and its pack
# missing, a dictation does not start and the settings show the pack as a download
# pending; the pack is then installed while the application runs (no restart), the
# settings show it ready, and Spanish speech (espeak-ng) spoken into the virtual
# microphone arrives in the receiver window and in the Spanish speech log.
set -u
bin=$1
receiver=$2
here=$(dirname "$0")
real_cache=${PELLUCAST_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}}
. "$here/../../e2e/desktop.sh"
fail() { desktop_fail "$*"; }

# The verified tarball from an earlier run spares a second download.
mkdir -p "$XDG_CACHE_HOME/pellucast/npm"
cp "$real_cache/pellucast/npm/moonshine-ai-moonshine-js-0.1.28.tgz" "$XDG_CACHE_HOME/pellucast/npm/" 2>/dev/null

desktop_start --wm --tray --pulse
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
"$bin" settings pl.hasCompletedOnboarding true >/dev/null || fail "settings"
"$bin" settings pl.locale es-ES >/dev/null || fail "settings"
rawlog="$XDG_DATA_HOME/Pellucast/corpus/es/raw_corpus.txt"
log_lines() { if [ -f "$rawlog" ]; then grep -c . "$rawlog" || true; else echo 0; fi; }
capturing() { pactl list source-outputs short 2>/dev/null | grep -q protocol-native; }

reference="mañana vamos a viajar a la ciudad con mi hermana"
espeak-ng -v es -s 140 -w "$DESKTOP_TMP/es-raw.wav" "$reference"
sox "$DESKTOP_TMP/es-raw.wav" -r 44100 "$DESKTOP_TMP/es.wav" pad 0.3 0.8

received="$DESKTOP_TMP/received.txt"
desktop_spawn receiver "$receiver" "$received"
desktop_wait 30 "receiver window" xdotool search --name '^Receiver$'
desktop_spawn app "$bin"
desktop_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"

# Without the pack: nothing is captured, the indicator names the pack to get.
xdotool search --name '^Receiver$' windowactivate --sync 2>/dev/null
"$bin" toggle || fail "toggle without the pack"
sleep 1
desktop_screenshot spanish-missing-pack-indicator
desktop_wait_idle
capturing && fail "a capture started without a Spanish model"
[ "$(log_lines)" = 0 ] || fail "the Spanish log grew without a dictation"

# The settings show the pack as a download pending.
"$bin" || fail "a second launch did not exit 0"
desktop_wait 30 "settings window" xdotool search --onlyvisible --name ' — Pellucast$'
sleep 1
desktop_screenshot spanish-settings-download-pending

# Installed from the command line while the application runs.
timeout 400 "$bin" models install es-ES --accept-license >"$DESKTOP_TMP/install.log" 2>&1 ||
  fail "install: $(cat "$DESKTOP_TMP/install.log")"
xdotool search --onlyvisible --name ' — Pellucast$' | head -n 1 | xargs -r -I{} xdotool windowactivate --sync {} key Escape

# The Spanish dictation: text in the receiver, one more line in the Spanish log.
xdotool search --name '^Receiver$' windowactivate --sync 2>/dev/null
"$bin" toggle || fail "toggle on"
desktop_wait 120 "capture started" capturing
desktop_play "$DESKTOP_TMP/es.wav"
sleep 0.3
"$bin" toggle || fail "toggle off"
desktop_wait 90 "Spanish text in the receiver" test -s "$received"
desktop_screenshot spanish-dictation-received
desktop_wait_lines 30 "the Spanish log" "$rawlog" 1
text=$(cat "$received")
desktop_log "received: $text"
# espeak's voice is not a person's: a few of the words are enough to show Spanish arrived.
hits=0
for word in vamos viajar ciudad hermana; do
  grep -qi "$word" <<<"$text" && hits=$((hits + 1))
done
[ "$hits" -ge 2 ] || fail "the received text is not the Spanish said: [$text]"
grep -qi "ciudad\|hermana\|vamos" "$rawlog" || fail "the Spanish log lacks the dictation: $(cat "$rawlog")"

# The settings now show the pack ready.
"$bin" || fail "a second launch did not exit 0"
desktop_wait 30 "settings window" xdotool search --onlyvisible --name ' — Pellucast$'
sleep 1
desktop_screenshot spanish-settings-offline-ready
echo "Spanish dictation passed"
