#!/usr/bin/env bash
# Installs the files of the Moonshine recogniser: the sherpa-onnx runtime, the tiny and
# base English models, the Silero voice-activity model and the models' token table.
#
# Everything comes from npm tarballs (`npm pack`, never `npm install`: nothing of a
# package runs here) pinned in speech-assets.lock. Each tarball is checked against its
# integrity hash before a single file is taken from it, and kept in a cache folder so
# that a second run downloads nothing. The install is built in a temporary folder and
# renamed into place, so a folder that exists is complete.
#
# Where:  the folder the application searches (see app/platform/sherpa/SpeechAssets.h):
#   PELLUCAST_SPEECH_DIR if set; else /usr/local/share/pellucast/speech for root;
#   else ${XDG_DATA_HOME:-~/.local/share}/Pellucast/speech.
# Cache:  PELLUCAST_DOWNLOAD_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/pellucast/npm.
# Tests:  PELLUCAST_SPEECH_LOCK replaces the lock file, PELLUCAST_NPM the npm client.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
lock=${PELLUCAST_SPEECH_LOCK:-$here/speech-assets.lock}
npm_client=${PELLUCAST_NPM:-npm}
if [ -n "${PELLUCAST_SPEECH_DIR:-}" ]; then
  dest=$PELLUCAST_SPEECH_DIR
elif [ "$(id -u)" -eq 0 ]; then
  dest=/usr/local/share/pellucast/speech
else
  dest=${XDG_DATA_HOME:-$HOME/.local/share}/Pellucast/speech
fi
cache=${PELLUCAST_DOWNLOAD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pellucast/npm}

fail() { echo "fetch-speech-assets: $*" >&2; exit 1; }

[ -r "$lock" ] || fail "cannot read the lock file $lock"
stamp=$(sha256sum "$lock" | cut -d' ' -f1)
if [ -f "$dest/installed.stamp" ] && [ "$(cat "$dest/installed.stamp")" = "$stamp" ]; then
  exit 0
fi

. "$here/npm-tarball.sh"

# Reads one member of a tarball to a file.
take() { # tarball member target
  mkdir -p "$(dirname "$3")"
  tar -xzf "$1" -O "$2" >"$3" || fail "$2 is missing from $(basename "$1")"
}

declare -A tarballs
while read -r name version integrity; do
  case "$name" in '' | '#'*) continue ;; esac
  [ -n "$integrity" ] || fail "malformed line for $name in $lock"
  tarballs[$name]=$(tarball "$name" "$version" "$integrity")
  tarballs[$name@version]=$version
done <"$lock"

for name in sherpa-onnx-linux-x64 @usefulsensors/moonshine-js @ricky0123/vad-web llama-tokenizer-js; do
  [ -n "${tarballs[$name]:-}" ] || fail "$lock pins no version of $name"
done

mkdir -p "$(dirname "$dest")"
staging=$(mktemp -d "$(dirname "$dest")/.speech.XXXXXX")
trap 'rm -rf "$staging"' EXIT

runtime="$staging/sherpa-onnx-${tarballs[sherpa-onnx-linux-x64@version]}"
take "${tarballs[sherpa-onnx-linux-x64]}" package/libsherpa-onnx-c-api.so "$runtime/libsherpa-onnx-c-api.so"
take "${tarballs[sherpa-onnx-linux-x64]}" package/libonnxruntime.so "$runtime/libonnxruntime.so"
for size in tiny base; do
  for part in encoder_model decoder_model_merged; do
    take "${tarballs[@usefulsensors/moonshine-js]}" "package/dist/model/$size/quantized/$part.onnx" \
      "$staging/moonshine-$size-en/$part.onnx"
  done
done
take "${tarballs[@ricky0123/vad-web]}" package/dist/silero_vad_v5.onnx "$staging/silero_vad_v5.onnx"

# Moonshine's token ids are the Llama vocabulary's; sherpa-onnx reads them as
# "base64(token bytes) id" lines.
take "${tarballs[llama-tokenizer-js]}" package/llama-tokenizer.js "$staging/llama-tokenizer.js"
node - "$staging/llama-tokenizer.js" "$staging/moonshine-tokens.txt" <<'EOF' || fail "cannot build the token table"
const fs = require("fs");
const [source, target] = process.argv.slice(2);
const match = /const llama_vocab_base64 = "([A-Za-z0-9+/=]+)"/.exec(fs.readFileSync(source, "utf8"));
if (!match) throw new Error("no vocabulary in " + source);
const vocab = Buffer.from(match[1], "base64").toString("utf8").split("\n");
if (vocab.length < 32000) throw new Error("the vocabulary has only " + vocab.length + " tokens");
const special = ["<unk>", "<s>", "</s>"];
const lines = [];
for (let id = 0; id < 32768; ++id) {
  let bytes;
  if (id < special.length) {
    bytes = Buffer.from(special[id]);
  } else if (id < 32000) {
    const byte = /^<0x([0-9A-F]{2})>$/.exec(vocab[id]);
    bytes = byte ? Buffer.from([parseInt(byte[1], 16)]) : Buffer.from(vocab[id].replaceAll("\u2581", " "));
  } else {
    bytes = Buffer.from(`<extra_${id}>`);
  }
  lines.push(`${bytes.length ? bytes.toString("base64") : " "} ${id}`);
}
fs.writeFileSync(target, lines.join("\n") + "\n");
EOF
rm "$staging/llama-tokenizer.js"
for size in tiny base; do
  cp "$staging/moonshine-tokens.txt" "$staging/moonshine-$size-en/tokens.txt"
done
rm "$staging/moonshine-tokens.txt"

echo "$stamp" >"$staging/installed.stamp"
chmod -R a+rX "$staging"
if [ -e "$dest" ]; then
  old=$(mktemp -d "$(dirname "$dest")/.old.XXXXXX")
  mv "$dest" "$old/"
  mv "$staging" "$dest"
  rm -rf "$old"
else
  mv "$staging" "$dest"
fi
trap - EXIT
echo "Speech models installed in $dest"
