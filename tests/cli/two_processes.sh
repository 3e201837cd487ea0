#!/usr/bin/env bash
# Two processes on one corpus folder, as the application and the commands will be:
# `pellucast watch` runs while commands mark the cursor, undo, and append from two loops
# at once. Nothing is lost, an undo is not versioned again, and repeated undo walks back.
set -u
bin="$1"
tmp=$(mktemp -d)
watcher=""
trap '[ -n "$watcher" ] && kill "$watcher" 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES
en="$tmp/data/Pellucast/corpus/en"
. "$(dirname "$0")/checks.sh"

wait_for() { # pattern file: up to 30 s
  for _ in $(seq 300); do grep -q "$1" "$2" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
edit_rules() { # target: an agent's edit of the positive rules, saved by replacement
  printf '{"entries":[{"to":"%s","from":["x"]}]}' "$1" > "$en/positive_corpus.json.new"
  mv "$en/positive_corpus.json.new" "$en/positive_corpus.json"
}
field() { "$bin" status --json | sed -n "s/.*\"$1\":\(\"[^\"]*\"\|\[[^]]*\]\|[^,}]*\).*/\1/p"; }

check "status" 0 "$(status "$bin" status)"
"$bin" watch --json > "$tmp/watch.out" 2>&1 &
watcher=$!
check "watch started" 0 "$(wait_for '"reloadRevision"' "$tmp/watch.out" && echo 0)"

# A cursor marked by a command survives the watcher's next version.
check "append" 0 "$(status "$bin" append "first words")"
check "mark" 0 "$(status "$bin" prompt --mark)"
check "marked" 1 "$(grep -c lastOptimizedAt "$en/.sync_state.json")"
edit_rules B
check "version 2" 0 "$(wait_for '"corpusVersion":2' "$tmp/watch.out" && echo 0)"
check "cursor kept" 1 "$(grep -c lastOptimizedAt "$en/.sync_state.json")"
check "nothing pending" 0 "$(field pendingIncrementalCount)"
edit_rules C
check "version 3" 0 "$(wait_for '"corpusVersion":3' "$tmp/watch.out" && echo 0)"

# Undo from the command line while the watcher runs: each step goes one version back.
check "undo to 2" "Restored rule version 2" "$("$bin" undo)"
check "watcher sees 2" 0 "$(wait_for '"corpusVersion":2,.*"snapshots":\[{"createdAt":"[^"]*","id":"v1_' "$tmp/watch.out" && echo 0)"
sleep 1 # the watcher's reload of the restored file must not make a new version
check "still one snapshot" 1 "$(ls "$en/history" | wc -l)"
check "undo to 1" "Restored rule version 1" "$("$bin" undo)"
check "watcher sees 1" 0 "$(wait_for '"corpusVersion":1,' "$tmp/watch.out" && echo 0)"
sleep 1
check "history empty" 0 "$(ls "$en/history" | wc -l)"
check "version 1" 1 "$(field corpusVersion)"
check "nothing left" 1 "$(status "$bin" undo)"

# Two loops of appends on a log past its trim limits, the watcher running beside them.
awk 'BEGIN { for (i = 0; i < 5400; i++) { printf "[2025-06-01 10:00:00] %d ", i; for (j = 0; j < 190; j++) printf "x"; printf "\n" } }' \
  >> "$en/raw_corpus.txt"
before=$(cat "$en/raw_corpus.txt" "$en"/archive/*.txt 2>/dev/null | wc -l)
appender() { # name count: prints how many appends reported success
  n=0
  for i in $(seq "$2"); do "$bin" append "$1 line $i $(printf 'y%.0s' $(seq 150))" >/dev/null 2>&1 && n=$((n + 1)); done
  echo "$n" > "$tmp/$1.ok"
}
appender one 60 & a1=$!
appender two 60 & a2=$!
wait "$a1" "$a2"
ok=$(( $(cat "$tmp/one.ok") + $(cat "$tmp/two.ok") ))
check "appends succeeded" 120 "$ok"
after=$(cat "$en/raw_corpus.txt" "$en"/archive/*.txt 2>/dev/null | wc -l)
check "no line lost" "$((before + ok))" "$after"
check "log bounded" 1 "$([ "$(wc -l < "$en/raw_corpus.txt")" -le 5500 ] && echo 1)"

kill -INT "$watcher"
wait "$watcher"
check "watch exit" 0 "$?"
watcher=""
finish "two-process"
