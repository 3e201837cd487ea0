#!/usr/bin/env bash
# The store commands on a temporary data folder: status, append, undo, watch, check,
# and clean with the active profile's rules.
set -u
bin="$1"
tmp=$(mktemp -d)
watcher=""
trap '[ -n "$watcher" ] && kill "$watcher" 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES
corpus="$tmp/data/Pellucast/corpus"
. "$(dirname "$0")/checks.sh"

field() { # key: one value from `status --json` (a string, a list or a scalar)
  "$bin" status --json | sed -n "s/.*\"$1\":\(\"[^\"]*\"\|\[[^]]*\]\|[^,}]*\).*/\1/p"
}

# A first status creates the active profile's folder with its defaults.
check "status" 0 "$(status "$bin" status)"
check "profile" '"en"' "$(field profile)"
check "folder" "\"$corpus/en\"" "$(field corpusDirectory)"
check "defaults" "true" "$([ -f "$corpus/en/negative_corpus.json" ] && echo true)"
check "no update yet" "null" "$(field corpusUpdatedAt)"

check "append" 0 "$(status "$bin" append "  hello
world ")"
check "appended line" "hello world" "$(sed 's/^\[[0-9: -]*\] //' "$corpus/en/raw_corpus.txt")"
check "append stdin" 0 "$(printf 'second one\n' | status "$bin" append -)"
check "counts" "2" "$(field rawUtteranceCount)"
check "meaningless" 1 "$(status "$bin" append '...')"
check "still two" "2" "$(field rawUtteranceCount)"

# Nothing to undo yet.
check "undo empty" 1 "$(status "$bin" undo)"
check "undo message" 1 "$("$bin" undo 2>&1 | grep -c 'nothing to undo')"

# The locale of the settings file picks the profile.
mkdir -p "$tmp/config/Pellucast"
printf '{"pl.locale":"de_DE"}' > "$tmp/config/Pellucast/settings.json"
check "settings locale" '"de"' "$(field profile)"
rm "$tmp/config/Pellucast/settings.json"

# watch: an agent's edit is accepted and versioned, an invalid one rejected.
"$bin" watch --json > "$tmp/watch.out" 2>&1 &
watcher=$!
wait_for() { # pattern: up to 30 s (a reload takes milliseconds; the rest is for a loaded machine)
  for _ in $(seq 300); do grep -q "$1" "$tmp/watch.out" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
wait_for '"reloadRevision"'
printf '{"entries":[{"to":"Kubernetes","from":["cooper netties"]}]}' > "$corpus/en/positive_corpus.json.new"
mv "$corpus/en/positive_corpus.json.new" "$corpus/en/positive_corpus.json"
check "edit accepted" 0 "$(wait_for '"corpusVersion":2' && echo 0)"
printf '{ "entries": [ }' > "$corpus/en/positive_corpus.json"
check "edit rejected" 0 "$(wait_for 'Invalid JSON in positive_corpus.json; kept previous rules' && echo 0)"
kill -INT "$watcher"
wait "$watcher"
check "watch exit" 0 "$?"
watcher=""
check "one line per change" 3 "$(wc -l < "$tmp/watch.out")"

check "warning in status" '"Invalid JSON in positive_corpus.json; kept previous rules"' "$(field syncWarning)"
check "check invalid" 1 "$(status "$bin" check)"

# Undo restores version 1 and its rules.
check "undo" "Restored rule version 1" "$("$bin" undo)"
check "undo version" "1" "$(field corpusVersion)"
check "no snapshots left" "[]" "$(field snapshots)"

# clean without rule files uses the active profile's rules.
printf '{"entries":[{"to":"Kubernetes","from":["cooper netties"]}]}' > "$corpus/en/positive_corpus.json"
check "clean from store" "I deploy on Kubernetes." "$("$bin" clean "um I deploy on cooper netties.")"
check "clean other profile" "我觉得M1芯片不错" "$("$bin" clean --profile zh-CN '嗯，我我我觉得ME芯片不错')"

# check reports what the tolerant readers drop.
printf '{"entries":[{"to":"A","from":["A"," ","a"],"hits":"2"},{"to":"A ","from":["b"]}],"versoin":2}' \
  > "$corpus/en/positive_corpus.json"
out=$("$bin" check)
check "check status" 1 "$(status "$bin" check)"
check "check self-mapping" 1 "$(echo "$out" | grep -c 'the variant "A" equals the target')"
check "check merge" 1 "$(echo "$out" | grep -c 'merged into one entry')"
check "check hits" 1 "$(echo "$out" | grep -c '"hits" is a string')"
check "check unknown key" 1 "$(echo "$out" | grep -c 'unknown key "versoin"')"
# Integers beyond what the reader takes, and nesting it refuses, are reported too.
printf '{"version":9223372036854775808,"entries":[{"to":"A","from":["a"],"hits":18446744073709551615}]}' \
  > "$corpus/en/positive_corpus.json"
out=$("$bin" check)
check "check huge version" 1 "$(echo "$out" | grep -c '"version" is a number above 9223372036854775807')"
check "check huge hits" 1 "$(echo "$out" | grep -c '"hits" is a number above 9223372036854775807')"
printf '{"entries":%s}' "$(head -c 100000 /dev/zero | tr '\0' '[')" > "$corpus/en/positive_corpus.json"
check "check nested" 1 "$("$bin" check | grep -c 'nested deeper than 256 levels')"
printf '{"entries":[{"to":"A","from":["a"]}]}' > "$corpus/en/positive_corpus.json"
check "check clean" 0 "$(status "$bin" check)"

# Every command works on the profile the settings resolve to, as the application does.
check "auto follows LANG" 0 "$(LANG=de_DE.UTF-8 status "$bin" settings pl.locale auto)"
check "status on de" '"de"' "$(LANG=de_DE.UTF-8 field profile)"
check "append on de" 1 "$(LANG=de_DE.UTF-8 "$bin" append "guten Tag" | grep -c '/corpus/de/raw_corpus.txt')"
check "interface language" 0 "$(status "$bin" settings pl.uiLanguage fr)"
check "not the speech language" '"en"' "$(field profile)"
rm -f "$tmp/config/Pellucast/settings.json"

# A corpus folder that cannot be used is reported, never passed off as success.
mv "$corpus/en" "$corpus/en.saved"
printf 'x' > "$corpus/en"
check "append fails" 1 "$(status "$bin" append "lost words")"
check "append says why" 1 "$("$bin" append "lost words" 2>&1 | grep -c 'nothing was logged')"
check "status fails" 1 "$(status "$bin" status)"
check "status shows it" 1 "$("$bin" status 2>&1 | grep -c '^Problem: .*is not a folder')"
check "prompt fails" 1 "$(status "$bin" prompt)"
check "clean fails" 1 "$(status "$bin" clean "um hello")"
rm "$corpus/en"
mv "$corpus/en.saved" "$corpus/en"

# An undo that cannot write the rules keeps the saved version and says so.
printf '{"entries":[{"to":"B","from":["b"]}]}' > "$corpus/en/positive_corpus.json"
mkdir -p "$corpus/en/history/v1_20250101_000000_000"
printf '{"entries":[{"to":"A","from":["a"]}]}' > "$corpus/en/history/v1_20250101_000000_000/positive_corpus.json"
mv "$corpus/en/positive_corpus.json" "$corpus/en/positive.saved"
mkdir "$corpus/en/positive_corpus.json"
check "undo fails" 1 "$(status "$bin" undo)"
check "undo says why" 1 "$("$bin" undo 2>&1 | grep -c 'were not restored')"
check "snapshot kept" 1 "$(ls "$corpus/en/history" | wc -l)"
rmdir "$corpus/en/positive_corpus.json"
mv "$corpus/en/positive.saved" "$corpus/en/positive_corpus.json"
check "undo works again" "Restored rule version 1" "$("$bin" undo)"

# No usable data folder is a clear error.
printf 'x' > "$tmp/file"
check "unusable folder" 1 "$(XDG_DATA_HOME="$tmp/file" status "$bin" status)"
check "unusable message" 1 "$(XDG_DATA_HOME="$tmp/file" "$bin" status 2>&1 | grep -c 'cannot use the data folder')"

finish "store command"
