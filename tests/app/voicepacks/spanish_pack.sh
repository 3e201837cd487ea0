#!/usr/bin/env bash
# The real Spanish voice pack: installed from the npm registry (the tarball is kept in
# the download cache, ~/.cache/pellucast/npm unless PELLUCAST_TEST_CACHE names another,
# so a run downloads it at most once), then Spanish speech made by espeak-ng is
# transcribed for es-ES and es-MX with a bound on the word errors, and after the
# removal es-ES is unsupported again (error 201).
set -u
bin="$1"
real_cache=${PELLUCAST_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$real_cache" HOME="$tmp/home"
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Word errors of $2 against $1, ignoring case, accents and punctuation.
word_errors() {
  local a b
  a=$(printf '%s' "$1" | iconv -f UTF-8 -t ASCII//TRANSLIT)
  b=$(printf '%s' "$2" | iconv -f UTF-8 -t ASCII//TRANSLIT)
  awk -v a="$a" -v b="$b" 'function norm(s) { s = tolower(s); gsub(/[^a-z0-9]/, " ", s); return s }
    BEGIN {
      n = split(norm(a), x, " "); m = split(norm(b), y, " ")
      for (j = 0; j <= m; j++) d[0, j] = j
      for (i = 1; i <= n; i++) {
        d[i, 0] = i
        for (j = 1; j <= m; j++) {
          c = d[i - 1, j - 1] + (x[i] != y[j])
          if (d[i - 1, j] + 1 < c) c = d[i - 1, j] + 1
          if (d[i, j - 1] + 1 < c) c = d[i, j - 1] + 1
          d[i, j] = c
        }
      }
      print d[n, m] " " n
    }'
}

status=$(timeout 60 "$bin" models install es-ES >/dev/null 2>"$tmp/err"; echo $?)
[ "$status" = 1 ] && grep -q "Moonshine AI Community License" "$tmp/err" || fail "install without accepting: $status $(cat "$tmp/err")"
[ ! -e "$XDG_DATA_HOME/Pellucast/models/es-ES" ] || fail "installed without the licence accepted"

if ! timeout 400 "$bin" models install es-ES --accept-license >"$tmp/out" 2>"$tmp/err"; then
  echo "FAIL install: $(cat "$tmp/err")"
  exit 1
fi
"$bin" models list | grep -q '^es-MX  installed: Moonshine base (Spanish)$' || fail "es-MX is not served: $("$bin" models list)"

# Three sentences, spoken by espeak-ng with pauses between them.
sentences=("el perro come carne todos los días" "mañana vamos a viajar a la ciudad con mi hermana"
  "me gusta mucho leer libros en la biblioteca")
reference="${sentences[*]}"
parts=()
for i in "${!sentences[@]}"; do
  espeak-ng -v es -s 140 -w "$tmp/s$i.wav" "${sentences[$i]}"
  sox -n -r 22050 -c 1 -b 16 "$tmp/pause$i.wav" trim 0 0.6
  parts+=("$tmp/s$i.wav" "$tmp/pause$i.wav")
done
sox "${parts[@]}" "$tmp/spanish.wav"

for locale in es-ES es-MX; do
  heard=$(timeout 300 "$bin" transcribe --locale "$locale" "$tmp/spanish.wav" 2>"$tmp/err")
  read -r errors words <<<"$(word_errors "$reference" "$heard")"
  echo "$locale heard ($errors of $words words wrong): $heard"
  # espeak-ng's voice decodes worse than a person's: a working pipeline got 3 of 25
  # wrong here; a broken one (wrong tokens, no model, English) gets most of them wrong.
  [ "$errors" -le 8 ] || fail "$locale: $errors of $words words wrong: [$heard] $(cat "$tmp/err")"
done

# A model of one's own: the same files as a folder and as an archive, recognised as
# Moonshine and proved by loading; a model that does not load, or an archive with an
# entry that climbs out, installs nothing.
models="$XDG_DATA_HOME/Pellucast/models"
mkdir -p "$tmp/own/moonshine-es" "$tmp/broken"
cp "$models/es-ES/"*.onnx "$models/es-ES/tokens.txt" "$tmp/own/moonshine-es/"
timeout 120 "$bin" models import it-IT "$tmp/own/moonshine-es" >/dev/null 2>"$tmp/err" || fail "import a folder: $(cat "$tmp/err")"
grep -q '^family = moonshine$' "$models/it-IT/model.conf" || fail "import: the family was not recognised"
heard=$(timeout 300 "$bin" transcribe --locale it-IT "$tmp/s1.wav" 2>/dev/null)
read -r errors words <<<"$(word_errors "${sentences[1]}" "$heard")"
[ "$errors" -le 3 ] || fail "the imported model: $errors of $words words wrong: [$heard]"
(cd "$tmp/own" && tar -czf "$tmp/own.tar.gz" moonshine-es)
timeout 120 "$bin" models import pt-BR "$tmp/own.tar.gz" >/dev/null 2>"$tmp/err" || fail "import an archive: $(cat "$tmp/err")"
cmp -s "$models/pt-BR/encoder_model.onnx" "$models/es-ES/encoder_model.onnx" || fail "import an archive: the model differs"
head -c 100000 /dev/urandom >"$tmp/broken/encoder_model.onnx"
cp "$tmp/broken/encoder_model.onnx" "$tmp/broken/decoder_model_merged.onnx"
cp "$models/es-ES/tokens.txt" "$tmp/broken/"
status=$(timeout 120 "$bin" models import de-DE "$tmp/broken" >/dev/null 2>"$tmp/err"; echo $?)
[ "$status" = 1 ] && grep -q "nothing was installed" "$tmp/err" && [ ! -e "$models/de-DE" ] ||
  fail "a model that does not load: $status $(cat "$tmp/err")"
(cd "$tmp/broken" && tar -P -czf "$tmp/evil.tgz" tokens.txt ../spanish.wav)
status=$(timeout 120 "$bin" models import fr-FR "$tmp/evil.tgz" >/dev/null 2>"$tmp/err"; echo $?)
[ "$status" = 1 ] && grep -q "climbs out" "$tmp/err" && [ ! -e "$models/fr-FR" ] ||
  fail "an archive that climbs out: $status $(cat "$tmp/err")"
! ls -A "$models" | grep -q '^\.install' || fail "import left a staging folder"

timeout 60 "$bin" models remove es-ES >/dev/null || fail "remove"
message=$(timeout 60 "$bin" transcribe --locale es-MX "$tmp/spanish.wav" 2>&1 >/dev/null)
status=$?
[ "$status" = 1 ] && grep -q "Offline language not supported on this system: es-MX" <<<"$message" ||
  fail "after the removal: status $status [$message]"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all Spanish voice pack checks passed"
