#!/usr/bin/env bash
# `pellucast transcribe` reads a file at the pace of recognition: ten minutes of 44.1 kHz
# stereo (2 x 100 MB of samples in memory if read at once) peak at about what one
# minute does, with each engine. (Not under ASan, whose quarantine holds freed memory.)
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
failures=0

peak_kb() { /usr/bin/time -f %M timeout 900 "$bin" transcribe --engine "$1" "$2" 2>&1 >/dev/null | tail -n1; }
sox -n -r 44100 -c 2 -b 16 "$tmp/long.wav" synth 600 whitenoise vol 0.002
sox -n -r 44100 -c 2 -b 16 "$tmp/short.wav" synth 60 whitenoise vol 0.002
for engine in pocketsphinx moonshine; do
  short=$(peak_kb "$engine" "$tmp/short.wav")
  long=$(peak_kb "$engine" "$tmp/long.wav")
  echo "$engine peak memory: 1 min ${short} KB, 10 min ${long} KB"
  [ "$long" -le $((short + 60000)) ] || { echo "FAIL $engine memory grows with the file"; failures=$((failures + 1)); }
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all memory checks passed"
