#!/usr/bin/env bash
# `pellucast transcribe`: real recognition of a LibriVox recording at another rate and
# in stereo with each engine, cleaning with the active corpus, and the error paths.
set -u
bin="$1"
librivox=/usr/share/pocketsphinx/test/data/librivox
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
failures=0

check() { # name expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
status() { timeout 120 "$@" >/dev/null 2>&1; echo $?; }
. "$(dirname "$0")/word_errors.sh"

reference="he was not an ill disposed young man"
sox "$librivox/sense_and_sensibility_01_austen_64kb-0880.wav" -r 44100 -c 2 "$tmp/stereo44k.wav"
heard=$(timeout 120 "$bin" transcribe "$tmp/stereo44k.wav")
echo "heard: $heard"
errors=$(word_errors "$reference" "$heard")
[ "$errors" -eq 0 ] || { echo "FAIL stereo 44.1 kHz: $errors word errors in [$heard]"; failures=$((failures + 1)); }
case "$heard" in He*) ;; *) echo "FAIL Moonshine is the default and writes capitals: [$heard]"; failures=$((failures + 1)) ;; esac
sphinx=$(timeout 120 "$bin" transcribe --engine pocketsphinx "$tmp/stereo44k.wav")
echo "pocketsphinx: $sphinx"
errors=$(word_errors "$reference" "$sphinx")
[ "$errors" -le 3 ] || { echo "FAIL pocketsphinx: $errors word errors in [$sphinx]"; failures=$((failures + 1)); }
check "unknown engine" 2 "$(status "$bin" transcribe --engine whisper "$tmp/stereo44k.wav")"


mkdir -p "$XDG_DATA_HOME/Pellucast/corpus/en"
printf '{"entries":[{"to":"youngster","from":["young man"]}]}' > "$XDG_DATA_HOME/Pellucast/corpus/en/positive_corpus.json"
cleaned=$(timeout 120 "$bin" transcribe --clean --locale en-GB "$librivox/sense_and_sensibility_01_austen_64kb-0880.wav")
echo "cleaned: $cleaned"
case "$cleaned" in
  *"young man"*) echo "FAIL clean kept the corrected words: [$cleaned]"; failures=$((failures + 1)) ;;
  *youngster*) ;;
  *) echo "FAIL clean: [$cleaned]"; failures=$((failures + 1)) ;;
esac

sox -n -r 16000 -c 1 -b 16 "$tmp/silence.wav" trim 0 1
check "silence" "" "$(timeout 120 "$bin" transcribe "$tmp/silence.wav")"
check "silence status" 0 "$(status "$bin" transcribe "$tmp/silence.wav")"

printf 'not audio at all\n' > "$tmp/text.wav"
check "not audio" 1 "$(status "$bin" transcribe "$tmp/text.wav")"
check "not audio message" 1 "$(timeout 60 "$bin" transcribe "$tmp/text.wav" 2>&1 | grep -c "Cannot read audio file '$tmp/text.wav'")"
check "missing file" 1 "$(status "$bin" transcribe "$tmp/nope.wav")"
unsupported=$(timeout 60 "$bin" transcribe --locale de-DE "$tmp/silence.wav" 2>&1)
check "unsupported locale" "pellucast transcribe: Offline language not supported on this system: de-DE" \
  "$(head -n 1 <<<"$unsupported")"
check "the pack that serves it" 1 "$(grep -c 'pellucast models install de-DE$' <<<"$unsupported")"
check "missing file argument" 2 "$(status "$bin" transcribe)"
check "unknown option" 2 "$(status "$bin" transcribe --fast "$tmp/silence.wav")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all transcribe checks passed"
