#!/usr/bin/env bash
# scripts/fetch-speech-assets.sh: a tarball whose hash does not match is refused and
# nothing of it is kept; with the tarballs cached, an install downloads nothing, builds
# the token table, and a second run does nothing at all. npm is replaced by a recorder.
set -u
script="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A stand-in npm: counts its calls and packs whatever tarball $FAKE_TARBALL names.
cat >"$tmp/npm" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$NPM_CALLS"
[ -n "${FAKE_TARBALL:-}" ] && cp "$FAKE_TARBALL" ./package.tgz
FAKE
chmod +x "$tmp/npm"
export PELLUCAST_NPM="$tmp/npm" NPM_CALLS="$tmp/calls"

# 1. A tampered tarball is refused with a clear message and nothing is cached.
mkdir -p "$tmp/pkg/package" && echo tampered >"$tmp/pkg/package/README"
tar -czf "$tmp/tampered.tgz" -C "$tmp/pkg" package
cat >"$tmp/lock" <<'LOCK'
sherpa-onnx-linux-x64 1.13.4 sha512-WZh5NCkGPFHHpYSd78iN4OnmxQeSTGyt9uZskH+im/NFHQ7elQ7B0sLzCMeRpvJxiIKvd9C6WxIJ4hYaxClfsQ==
LOCK
out=$(FAKE_TARBALL="$tmp/tampered.tgz" PELLUCAST_SPEECH_LOCK="$tmp/lock" PELLUCAST_DOWNLOAD_CACHE="$tmp/cache1" \
  PELLUCAST_SPEECH_DIR="$tmp/dest1" "$script" 2>&1)
status=$?
[ "$status" -ne 0 ] || fail "a tampered tarball was accepted"
case "$out" in *"refused sherpa-onnx-linux-x64@1.13.4: its integrity hash"*"does not match the pinned"*) ;;
  *) fail "unclear refusal: $out" ;; esac
[ -z "$(find "$tmp/cache1" -name '*.tgz' 2>/dev/null)" ] || fail "the tampered tarball was kept in the cache"
[ ! -e "$tmp/dest1" ] || fail "something was installed from a refused tarball"

# 2. From the cache that install-deps.sh filled: nothing downloaded, a complete install.
cache=${PELLUCAST_DOWNLOAD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pellucast/npm}
: >"$NPM_CALLS"
PELLUCAST_DOWNLOAD_CACHE="$cache" PELLUCAST_SPEECH_DIR="$tmp/dest2" "$script" >/dev/null 2>&1 || fail "install from the cache failed"
[ ! -s "$NPM_CALLS" ] || fail "the cached tarballs were downloaded again: $(cat "$NPM_CALLS")"
tokens="$tmp/dest2/moonshine-base-en/tokens.txt"
[ "$(wc -l <"$tokens" 2>/dev/null)" = 32768 ] || fail "the token table does not hold 32768 ids"
[ "$(sed -n 1p "$tokens")" = "PHVuaz4= 0" ] || fail "id 0 is not <unk>: $(sed -n 1p "$tokens")"
[ "$(sed -n 29872p "$tokens")" = "IA== 29871" ] || fail "the word separator is not a space: $(sed -n 29872p "$tokens")"
[ "$(sed -n 4p "$tokens")" = "AA== 3" ] || fail "<0x00> is not the byte 0: $(sed -n 4p "$tokens")"
for f in sherpa-onnx-1.13.4/libsherpa-onnx-c-api.so sherpa-onnx-1.13.4/libonnxruntime.so silero_vad_v5.onnx \
  moonshine-tiny-en/encoder_model.onnx moonshine-base-en/decoder_model_merged.onnx; do
  [ -s "$tmp/dest2/$f" ] || fail "$f was not installed"
done

# 3. A second run changes nothing.
before=$(stat -c %Y "$tmp/dest2/installed.stamp")
PELLUCAST_DOWNLOAD_CACHE="$cache" PELLUCAST_SPEECH_DIR="$tmp/dest2" "$script" >/dev/null 2>&1 || fail "second run failed"
[ ! -s "$NPM_CALLS" ] || fail "the second run downloaded"
[ "$before" = "$(stat -c %Y "$tmp/dest2/installed.stamp")" ] || fail "the second run installed again"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all fetch checks passed"
