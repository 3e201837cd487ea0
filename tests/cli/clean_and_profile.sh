#!/usr/bin/env bash
# The `clean` and `profile` commands: output, JSON form, exit statuses and messages.
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/checks.sh"

check "clean en" "So GitHub works." "$(printf '{"entries":[{"to":"GitHub","from":["get hub"]}]}' > "$tmp/pos.json"; "$bin" clean --positive "$tmp/pos.json" "Um, so get hub works .")"
check "clean json" '{"matchedPositiveTargets":["GitHub"],"text":"GitHub","wasModified":true}' "$("$bin" clean --json --positive "$tmp/pos.json" " get hub")"
check "clean stdin" "我觉得M1芯片不错" "$(printf '嗯，我我我觉得ME芯片不错\n' | "$bin" clean --profile zh-CN -)"
check "clean disabled" "um,, x" "$("$bin" clean --disabled "  um,, x ")"
check "profile" "zh-TW" "$("$bin" profile zh-Hant-HK)"
check "profile en" "en" "$("$bin" profile auto)"

printf '[1]' > "$tmp/array.json"
printf '{"leading_fillers": 3}' > "$tmp/tolerant.json"
check "not an object" 1 "$(status "$bin" clean --negative "$tmp/array.json" x)"
check "message names file" 1 "$("$bin" clean --negative "$tmp/array.json" x 2>&1 | grep -c "array.json")"
check "missing file" 1 "$(status "$bin" clean --positive "$tmp/nope.json" x)"
check "tolerant field" 0 "$(status "$bin" clean --negative "$tmp/tolerant.json" x)"
check "unknown profile" 2 "$(status "$bin" clean --profile zh-cn x)"
check "missing text" 2 "$(status "$bin" clean)"
check "unknown option" 2 "$(status "$bin" clean --bogus x)"
check "unknown command" 2 "$(status "$bin" frobnicate)"
check "help" 0 "$(status "$bin" --help)"

finish "cli"
