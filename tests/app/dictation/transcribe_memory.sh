#!/usr/bin/env bash
# `pellucast transcribe` reads a file at the pace of recognition: ten minutes of 44.1 kHz
# stereo (2 x 100 MB of samples in memory if read at once) peak at about what one
# minute does, with each engine. (Not under ASan, whose quarantine holds freed memory.)
# A peak only counts when the run succeeded and heard the whole file: the recording is
# one LibriVox sentence every half minute, and every one of them must be in the text.
# (Sparse, so that decoding stays well within the test's time on a loaded machine.)
set -u
bin="$1"
librivox=/usr/share/pocketsphinx/test/data/librivox
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# "he was not an ill disposed young man" (3 s), then quiet up to half a minute.
sox "$librivox/sense_and_sensibility_01_austen_64kb-0880.wav" -r 44100 -c 2 -b 16 "$tmp/unit.wav" pad 0 27
sox "$tmp/unit.wav" "$tmp/short.wav" repeat 1  # 1 minute, 2 sentences
sox "$tmp/unit.wav" "$tmp/long.wav" repeat 19  # 10 minutes, 20 sentences

# run ENGINE FILE SENTENCES: sets $peak (KB) when the run ended well and heard every
# sentence; otherwise reports what went wrong and leaves $peak empty.
run() {
  local engine=$1 file=$2 sentences=$3 rc heard
  peak=
  /usr/bin/time -o "$tmp/peak" -f %M timeout 900 "$bin" transcribe --engine "$engine" "$file" \
    >"$tmp/text" 2>"$tmp/err"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    fail "$engine ${file##*/}: exit status $rc: $(tail -n 3 "$tmp/err")"
    return
  fi
  # "young" is the word of the sentence that both engines hear every time.
  heard=$(tr 'A-Z' 'a-z' <"$tmp/text" | grep -o 'young' | wc -l)
  if [ "$heard" -ne "$sentences" ]; then
    fail "$engine ${file##*/}: heard $heard of $sentences sentences: $(head -c 300 "$tmp/text")"
    return
  fi
  peak=$(tail -n 1 "$tmp/peak")
}

for engine in pocketsphinx moonshine; do
  run "$engine" "$tmp/short.wav" 2
  short=$peak
  run "$engine" "$tmp/long.wav" 20
  long=$peak
  [ -n "$short" ] && [ -n "$long" ] || continue
  echo "$engine peak memory: 1 min ${short} KB, 10 min ${long} KB"
  # Moonshine's peak wanders by some 60 MB from run to run (its runtime's threads and
  # their heaps); memory that grows with the sentences decoded adds hundreds.
  slack=60000
  [ "$engine" = moonshine ] && slack=150000
  [ "$long" -le $((short + slack)) ] || fail "$engine memory grows with the file"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all memory checks passed"
