#!/usr/bin/env bash
# The `prompt` and `sample` commands on a real corpus folder: settings, language,
# window, label, moving the sync cursor, and the usage errors.
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/checks.sh"

contains() { # name needle haystack
  case "$3" in
    *"$2"*) ;;
    *) echo "FAIL $1: [$2] not found in:"; echo "$3" | sed 's/^/    /'; failures=$((failures + 1)) ;;
  esac
}

export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" HOME="$tmp/home" TZ=Asia/Tokyo
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
mkdir -p "$XDG_CONFIG_HOME/Pellucast" "$HOME"
settings="$XDG_CONFIG_HOME/Pellucast/settings.json"
printf '{"pl.locale": "en-US"}' > "$settings"
dir="$XDG_DATA_HOME/Pellucast/corpus/en"
raw="$dir/raw_corpus.txt"
cursor="$dir/.sync_state.json"

# A first run creates the folder; an empty log is described as such and --mark moves nothing.
out=$("$bin" prompt --mark)
contains "empty log" "- Read range: The raw corpus for this language is currently empty." "$out"
contains "raw value without label" "- Active speech language profile: en (\`en\`)" "$out"
contains "absolute raw path" "- Raw corpus (read-only — NEVER modify): \`$raw\`" "$out"
check "no cursor for an empty log" "no" "$([ -e "$cursor" ] && echo yes || echo no)"

# Recent stamps: lines older than a year would be archived when the store loads.
first="[$(date -d '3 days ago' '+%Y-%m-%d %H:%M:%S')] first line"
second="[$(date -d '2 days ago' '+%Y-%m-%d %H:%M:%S')] second line"
printf '%s\n%s\nby hand\n' "$first" "$second" > "$raw"
out=$("$bin" prompt)
contains "first optimization" "First optimization: read up to the latest 3 lines at the end of \`raw_corpus.txt\`." "$out"
check "no cursor without --mark" "no" "$([ -e "$cursor" ] && echo yes || echo no)"

before=$(date '+%Y-%m-%d %H:%M:%S')
out=$("$bin" prompt --mark)
after=$(date '+%Y-%m-%d %H:%M:%S')
check "cursor written with --mark" "yes" "$([ -e "$cursor" ] && echo yes || echo no)"
saved=$(sed -n 's/.*"lastOptimizedAt" *: *"\([^"]*\)".*/\1/p' "$cursor")
marked=$(date -d "$saved" '+%Y-%m-%d %H:%M:%S')
# Any second from before the command to after it (a loaded machine may take several).
if [[ "$marked" < "$before" || "$marked" > "$after" ]]; then
  echo "FAIL cursor time: $marked not in [$before, $after]"
  failures=$((failures + 1))
fi
contains "prompt names the new cursor" "Read new entries in \`raw_corpus.txt\` after \`[$marked]\`" "$out"
contains "line count recorded" '"lastOptimizedLineCount":3' "$(tr -d ' \n' < "$cursor")"

saved_state=$(cat "$cursor")
sleep 1
out=$("$bin" prompt --window allRecent)
check "cursor unchanged without --mark" "$saved_state" "$(cat "$cursor")"
contains "window option" "Read the latest 3 lines at the end of \`raw_corpus.txt\`." "$out"
contains "label default" "(3 raw utterances)" "$out"

out=$("$bin" prompt --window last30Days)
contains "30 days" "Read entries in \`raw_corpus.txt\` after \`[$(date -d '30 days ago' '+%Y-%m-%d')" "$out"

# Settings: window, interface language and speech locale; options win over settings.
printf '{"pl.locale": "de-DE", "pl.optimizationWindow": "allRecent", "pl.uiLanguage": "ja"}' > "$settings"
out=$("$bin" prompt --label "Deutsch (Deutschland)")
contains "ja from settings" "- 現在の音声言語プロファイル：Deutsch (Deutschland)（\`de\`）" "$out"
contains "profile folder from settings" "\`$XDG_DATA_HOME/Pellucast/corpus/de/raw_corpus.txt\`" "$out"
contains "window from settings" "生コーパスはまだ空です。" "$out"
out=$("$bin" prompt --lang ko)
contains "--lang wins" "로컬 음성 입력 도구 Pellucast의 말뭉치를 최적화해 주세요." "$out"
out=$("$bin" prompt --lang pt)
contains "unknown code gives English" "Please optimize my local voice-input corpus for Pellucast" "$out"

printf '{"pl.locale": "en-US", "pl.uiLanguage": "auto", "pl.optimizationWindow": "everything"}' > "$settings"
out=$(LANG=fr_CA.UTF-8 "$bin" prompt)
contains "auto follows the desktop language" "Optimise mon corpus local de dictée vocale Pellucast" "$out"
contains "unknown stored window" "Nouvelles lignes de \`raw_corpus.txt\` après \`[$marked]\`" "$out"
out=$(LANGUAGE=zh_TW:en "$bin" prompt)
contains "traditional Chinese" "請幫我優化本機語音輸入工具 Pellucast 的語料庫" "$out"

printf 'not json' > "$settings"
check "corrupt settings" 0 "$(status "$bin" prompt)"
check "corrupt settings left alone" "not json" "$(cat "$settings")"

# sample: the summary line, then the lines.
printf '{"pl.locale": "en-US"}' > "$settings"
out=$("$bin" sample --window allRecent --max 10)
check "sample" "$(printf '总计 3 条（本次抽样最新 3 条）\n%s\n%s\nby hand' "$first" "$second")" "$out"
out=$("$bin" sample)
# The hand-written line has no stamp, so it always counts as new.
check "sample since the cursor" "$(printf '自上次优化以来新增 1 条（本次抽样最新 1 条）\nby hand')" "$out"
check "sample of an empty log" "暂无原始语料" "$(XDG_DATA_HOME="$tmp/other" "$bin" sample --max 1)"

# Usage errors and an unusable data folder.
check "unknown window" 2 "$(status "$bin" prompt --window lastWeek)"
check "window message" 1 "$("$bin" prompt --window lastWeek 2>&1 | grep -c "sinceLastOptimize, last30Days, last180Days, allRecent")"
check "negative max" 2 "$(status "$bin" sample --max -1)"
check "bad max" 2 "$(status "$bin" sample --max ten)"
check "stray argument" 2 "$(status "$bin" prompt extra)"
touch "$tmp/not-a-folder"
check "unusable data folder" 1 "$(XDG_DATA_HOME="$tmp/not-a-folder" status "$bin" prompt)"
check "data folder message" 1 "$(XDG_DATA_HOME="$tmp/not-a-folder" "$bin" sample 2>&1 | grep -c "not-a-folder")"

finish "prompt"
