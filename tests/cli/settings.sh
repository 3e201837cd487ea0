#!/usr/bin/env bash
# `pellucast settings`: listing, reading and assigning through the settings store, typed
# values in the settings file, side effects, corrupt files and errors. Runs with no display.
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/checks.sh"

run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE -u LC_ALL -u LC_MESSAGES \
  LANG=de_CH.UTF-8 HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" "$bin" settings "$@"; }
status() { run "$@" >/dev/null 2>&1; echo $?; }
file="$tmp/config/Pellucast/settings.json"
# The value of a key in the pretty settings file, on one line.
json() { sed -n "s/^  \"$1\": \(.*\)\$/\1/p" "$file" | sed 's/,$//'; }
compact() { tr -d ' \n' < "$file"; }

# Fresh defaults; "auto" follows the desktop's language (LANG=de_CH).
check "listing" 15 "$(run | grep -c '^pl\.')"
check "default shortcut" '{"modifierKeyCodes":[58]}' "$(run pl.voiceShortcut)"
check "shortcut label" 'pl.voiceShortcut = {"modifierKeyCodes":[58]}    # Left Alt' "$(run | grep voiceShortcut)"
check "auto locale" 'pl.locale = auto    # de-DE, Deutsch, corpus de' "$(run | grep 'pl.locale')"
check "json bool" "true" "$(run --json pl.autoPaste)"
check "reading writes nothing" "no" "$( [ -e "$file" ] && echo yes || echo no)"

# Assignments are typed in the file and read back.
check "assign bool" "pl.autoPaste = false" "$(run pl.autoPaste false)"
check "stored as boolean" "false" "$(json pl.autoPaste)"
check "space between dictations" "pl.spaceBetweenDictations = false" "$(run pl.spaceBetweenDictations true >/dev/null; run pl.spaceBetweenDictations false)"
check "assign window" "last30Days" "$(run pl.optimizationWindow last30Days >/dev/null; run pl.optimizationWindow)"
check "model release default" "15" "$(run pl.modelIdleRelease)"
check "model release never" "pl.modelIdleRelease = never" "$(run pl.modelIdleRelease never)"
check "model release stored" '"never"' "$(json pl.modelIdleRelease)"
check "assign preset" 'pl.voiceShortcut = {"keyCode":49,"modifierKeyCodes":[58]}    # Alt+Space' "$(run pl.voiceShortcut optionSpace)"
check "shortcut stored as its JSON text" '"{\"keyCode\":49,\"modifierKeyCodes\":[58]}"' "$(json pl.voiceShortcut)"
check "shortcut normalised" '{"modifierKeyCodes":[59,58]}' "$(run pl.voiceShortcut '{"modifierKeyCodes":[58,59]}' >/dev/null; run pl.voiceShortcut)"

# The keys for desktops whose shortcut service cannot take Escape, and the opt-in
# keyboard reader.
check "cancel shortcut default" "pl.cancelShortcut = none    # Escape" "$(run | grep pl.cancelShortcut)"
check "cancel shortcut set" 'pl.cancelShortcut = {"keyCode":49,"modifierKeyCodes":[58]}    # Alt+Space' "$(run pl.cancelShortcut optionSpace)"
check "cancel shortcut cleared" "none" "$(run pl.cancelShortcut none >/dev/null; run pl.cancelShortcut)"
check "cancel shortcut refuses Fn" 1 "$(status pl.cancelShortcut fn)"
check "cancel shortcut is not the voice shortcut" 1 "$(status pl.cancelShortcut controlOption)"
check "cancel shortcut still none" "none" "$(run pl.cancelShortcut)"
check "evdev opt-in" "true" "$(run pl.useEvdevKeyboard true >/dev/null; json pl.useEvdevKeyboard)"
run pl.useEvdevKeyboard false >/dev/null

# A speech locale is canonicalised and switches the corpus folder.
check "locale" "pl.locale = fr-CA    # fr-CA, Français (Canada), corpus fr" "$(run pl.locale fr_ca)"
check "corpus folder switched" "yes" "$( [ -f "$tmp/data/Pellucast/corpus/fr/negative_corpus.json" ] && echo yes || echo no)"
check "interface language" "pl.uiLanguage = ja    # ja" "$(run pl.uiLanguage ja)"
check "preferred languages" 1 "$(compact | grep -c '"pl.preferredLanguages":\["ja"\]')"
check "back to auto" 0 "$(run pl.uiLanguage auto >/dev/null; compact | grep -c 'pl.preferredLanguages')"

# Wrong values and keys are usage errors that change nothing.
before=$(cat "$file")
check "bad bool" 2 "$(status pl.autoPaste yes)"
check "bad appearance" 2 "$(status pl.appearance Dark)"
check "bad model release" 2 "$(status pl.modelIdleRelease 10)"
check "bad locale" 2 "$(status pl.locale nl-NL)"
check "bare key as shortcut" 2 "$(status pl.voiceShortcut '{"modifierKeyCodes":[],"keyCode":49}')"
check "three modifiers alone" 2 "$(status pl.voiceShortcut '{"modifierKeyCodes":[59,58,56]}')"
check "unknown key" 2 "$(status pl.nothing)"
check "too many arguments" 2 "$(status pl.autoPaste true extra)"
check "file unchanged" "$before" "$(cat "$file")"

# Fn never reaches an X11 application: refused with the reason, exit status 1, nothing
# changed; one stored on another machine is kept and reported.
out=$(run pl.voiceShortcut fn 2>&1); rc=$?
check "fn refused" 1 "$rc"
check "fn says why" 1 "$(echo "$out" | grep -c 'the Fn key')"
check "fn JSON refused" 1 "$(status pl.voiceShortcut '{"modifierKeyCodes":[63,59]}')"
check "file unchanged by fn" "$before" "$(cat "$file")"
cp "$file" "$tmp/keep.json"
printf '{"pl.voiceShortcut": "{\\"modifierKeyCodes\\":[63]}"}' > "$file"
check "stored fn kept" '{"modifierKeyCodes":[63]}' "$(run pl.voiceShortcut 2>/dev/null)"
check "stored fn reported" 1 "$(run pl.voiceShortcut 2>&1 >/dev/null | grep -c 'does nothing here: .*Fn key')"
check "stored fn in the listing" 1 "$(run 2>/dev/null | grep -c 'voiceShortcut = .*# Fn (does nothing here')"
cp "$tmp/keep.json" "$file"

# A value of the wrong type reads as the default.
printf '{"pl.enableSpeechCleaning": "false", "pl.appearance": "Dark"}' > "$file"
check "wrong type" "true" "$(run pl.enableSpeechCleaning)"
check "unknown case" "system" "$(run pl.appearance)"

# A corrupt file reads as empty, with a warning, and is kept aside on the next change.
printf '{"pl.autoPaste": fal' > "$file"
check "corrupt reads defaults" "true" "$(run pl.autoPaste 2>/dev/null)"
check "corrupt warns" 1 "$(run pl.autoPaste 2>&1 >/dev/null | grep -c 'not a readable JSON object')"
check "write after corrupt" 0 "$(status pl.showOverlayHUD false)"
check "corrupt copy kept" '{"pl.autoPaste": fal' "$(cat "$file.corrupt")"
check "new file valid" "false" "$(json pl.showOverlayHUD)"

# Start at login: the autostart entry follows the setting and starts this very program.
entry="$tmp/config/autostart/io.pellucast.Pellucast.desktop"
check "start at login" "pl.startAtLogin = true    # $entry" "$(run pl.startAtLogin true)"
check "autostart entry" "Exec=\"$(readlink -f "$bin")\"" "$(grep '^Exec=' "$entry")"
check "login off removes the entry" "no" "$(run pl.startAtLogin false >/dev/null; [ -e "$entry" ] && echo yes || echo no)"
mkdir -p "$tmp/config/autostart" && chmod 500 "$tmp/config/autostart"
if [ ! -w "$tmp/config/autostart" ]; then # root writes anyway
  check "unwritable autostart" 1 "$(status pl.startAtLogin true)"
  check "setting kept" "false" "$(run pl.startAtLogin)"
fi
chmod 700 "$tmp/config/autostart"
rm -rf "$tmp/config/autostart" && printf 'x' > "$tmp/config/autostart"
check "autostart folder is a file" 1 "$(status pl.startAtLogin true)"
check "message says why" 1 "$(run pl.startAtLogin true 2>&1 | grep -c 'pl.startAtLogin was not changed: cannot write')"
check "setting unchanged" "false" "$(run pl.startAtLogin)"
rm -f "$tmp/config/autostart"

# A settings folder that cannot be written is a clear failure.
mkdir -p "$tmp/blocked" && printf 'x' > "$tmp/blocked/Pellucast"
blocked() { env -u DISPLAY XDG_CONFIG_HOME="$tmp/blocked" XDG_DATA_HOME="$tmp/data" "$bin" settings "$@"; }
check "unwritable" 1 "$(blocked pl.autoPaste false >/dev/null 2>&1; echo $?)"
check "unwritable message" 1 "$(blocked pl.autoPaste false 2>&1 | grep -c 'was not saved')"

finish "settings"
