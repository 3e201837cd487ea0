#!/usr/bin/env bash
# Builds the noisy-speech set of the accuracy benchmark from what the machine has: the
# LibriVox recordings of pocketsphinx-testdata and sentences spoken by espeak-ng, each
# mixed with pink noise (a fan), brown noise (a rumble) and babble (the other recordings,
# several at once, as in a café) at 15, 10 and 5 dB signal-to-noise ratio.
#
# usage: bench/make_noise_set.sh OUT-DIR
# Writes OUT-DIR/clean/<id>.wav, OUT-DIR/<noise>-<snr>db/<id>.wav (16 kHz mono) and
# OUT-DIR/references.tsv ("<id>\t<words>"). Nothing random is left to chance: sox runs
# repeatable, so two builds measure the same audio. A complete set is not built again.
set -euo pipefail
out=${1:?usage: make_noise_set.sh OUT-DIR}
librivox=${PELLUCAST_LIBRIVOX:-/usr/share/pocketsphinx/test/data/librivox}
[ -f "$out/complete" ] && exit 0
for tool in sox espeak-ng; do
  command -v "$tool" >/dev/null || { echo "make_noise_set: $tool is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
done
[ -r "$librivox/transcription" ] || { echo "make_noise_set: no recordings in $librivox (pocketsphinx-testdata)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/clean" "$out/work"
refs="$out/references.tsv"
: >"$refs"

# The recordings: "<s> words </s> (id)" lines.
while read -r line; do
  id=${line##*(}; id=${id%)*}
  words=${line%(*}; words=${words//<s>/}; words=${words//<\/s>/}
  words=$(echo $words)
  [ -f "$librivox/$id.wav" ] || continue
  sox "$librivox/$id.wav" -r 16000 -c 1 -b 16 "$out/clean/$id.wav"
  printf '%s\t%s\n' "$id" "$words" >>"$refs"
done <"$librivox/transcription"

# Synthetic speakers saying what people dictate: names, numbers and short commands, at
# 6 dB below full scale, with a quarter second of room before and after each, as a
# recording that starts at the key press has.
n=0
while IFS='|' read -r voice sentence; do
  n=$((n + 1))
  id=$(printf 'espeak-%02d' "$n")
  espeak-ng -v "$voice" -s 165 -w "$out/work/$id.wav" "$sentence"
  sox "$out/work/$id.wav" -r 16000 -c 1 -b 16 "$out/clean/$id.wav" gain -n -6 pad 0.25 0.25
  printf '%s\t%s\n' "$id" "$(tr '[:upper:]' '[:lower:]' <<<"$sentence" | tr -d '.,?!')" >>"$refs"
done <<'EOF'
en-us|Move the launch meeting to Thursday afternoon.
en|Please send the quarterly report to the whole team before noon.
en-us+m3|The kitchen window was left open during the storm last night.
en+f2|Remind me to call the dentist tomorrow morning.
en-us+f3|We need three more chairs for the conference room.
en+m2|The train to the city leaves from platform seven.
en-us+m1|Add milk, eggs and bread to the shopping list.
en+f4|The new version fixes the problem with the printer settings.
en-us+m4|She walked along the river until the sun went down.
en|Could you book a table for four people on Friday evening?
en-us+f2|Turn off the lights in the living room at eleven.
en+m3|The doctor said I should drink more water every day.
en-us|Schedule a call with the design team next Wednesday.
en+f3|My sister moved to a small town near the coast.
en-us+m2|The package should arrive before the end of the week.
en|Write a short note to thank them for the flowers.
en-us+f4|The children played in the garden after school.
en+m4|Open the spreadsheet and sort the names by date.
en-us+m3|He forgot his umbrella on the bus this morning.
en+f2|The budget for next year is still under review.
en-us+f3|Let me know when you have finished reading the draft.
en+m1|The museum is closed on Mondays and public holidays.
en-us+m4|Our flight was delayed by two hours because of fog.
en+f4|Please check the numbers again before you send the invoice.
en-us+f2|The old bridge over the river needs to be repaired.
en|I will pick up the keys from the office tomorrow.
en-us+m1|The coffee machine on the second floor is broken again.
en+m2|She bought a blue jacket and a pair of boots.
en-us|Cancel my appointment and ask them to call me back.
en+f3|The weather will be cold and windy over the weekend.
EOF

# One signal level for a file: its RMS amplitude over the whole file.
rms() { sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }
duration() { soxi -D "$1"; }

mapfile -t ids < <(cut -f1 "$refs")
# The babble: four talkers at once, each somewhere else in a stream of all the other
# recordings one after the other.
pool_for() { # id
  local others=()
  for other in "${ids[@]}"; do [ "$other" = "$1" ] || others+=("$out/clean/$other.wav"); done
  sox "${others[@]}" "$out/work/pool.wav"
}

for id in "${ids[@]}"; do
  clean="$out/clean/$id.wav"
  seconds=$(duration "$clean")
  speech=$(rms "$clean")
  sox -R -n -r 16000 -c 1 -b 16 "$out/work/pink.wav" synth "$seconds" pinknoise
  sox -R -n -r 16000 -c 1 -b 16 "$out/work/brown.wav" synth "$seconds" brownnoise
  pool_for "$id"
  total=$(duration "$out/work/pool.wav")
  talkers=()
  for t in 0 1 2 3; do
    start=$(awk -v t="$t" -v total="$total" -v s="$seconds" -v k="${#id}" \
      'BEGIN { x = (t * 7.3 + k * 1.7) % (total - s); if (x < 0) x = 0; print x }')
    sox "$out/work/pool.wav" "$out/work/talker$t.wav" trim "$start" "$seconds"
    talkers+=("$out/work/talker$t.wav")
  done
  sox -m "${talkers[@]}" "$out/work/babble.wav"
  for noise in pink brown babble; do
    level=$(rms "$out/work/$noise.wav")
    for snr in 15 10 5; do
      dir="$out/$noise-${snr}db"
      mkdir -p "$dir"
      gain=$(awk -v s="$speech" -v n="$level" -v snr="$snr" 'BEGIN { print s / n / exp(log(10) * snr / 20) }')
      # The speech keeps its level unless the sum would clip; then both are lowered alike.
      sox -G -m -v 1 "$clean" -v "$gain" "$out/work/$noise.wav" -b 16 "$dir/$id.wav"
    done
  done
done
rm -rf "$out/work"
touch "$out/complete"
