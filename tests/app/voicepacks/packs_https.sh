#!/usr/bin/env bash
# `pellucast models install` against a local HTTPS server with a certificate authority
# made here (verification stays on; the test trusts its own authority): a clean
# install and its reuse of the download, a dropped connection resumed, a wrong hash, a
# wrong size, a server error, a file-size limit, a licence not accepted, an archive
# with entries that escape the folder, and a cancel. None of the failures may leave a
# model folder, a staging folder or a partial download behind.
set -u
bin="$1"
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" HOME="$tmp/home"
mkdir -p "$HOME" "$tmp/www/evil"
models="$XDG_DATA_HOME/Pellucast/models"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A certificate authority and a server certificate for 127.0.0.1 it signed.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Pellucast test CA" \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tmp/server.key" -out "$tmp/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > "$tmp/san.ext"
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial -days 2 \
  -extfile "$tmp/san.ext" -out "$tmp/server.pem" 2>/dev/null
export PELLUCAST_TEST_CA_CERTIFICATES="$tmp/ca.pem"

python3 "$here/pack_server.py" "$tmp/www" "$tmp/server.pem" "$tmp/server.key" "$tmp/port" "$tmp/requests.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.1; done
[ -s "$tmp/port" ] || { echo "FAIL the test server did not start"; exit 1; }
base="https://127.0.0.1:$(cat "$tmp/port")"

# The model's two files, and archives of them: one plain, one with an entry that climbs out.
head -c 3000000 /dev/urandom > "$tmp/www/model.onnx"
printf '<unk> 0\n<s> 1\n</s> 2\n' > "$tmp/www/tokens.txt"
(cd "$tmp/www" && tar -czf good.tgz model.onnx tokens.txt)
(cd "$tmp/www/evil" && cp ../model.onnx ../tokens.txt . && echo pwned > ../escaped.txt &&
  tar -P -czf ../evil.tgz model.onnx tokens.txt ../escaped.txt; rm -f ../escaped.txt)
tar -P -tzf "$tmp/www/evil.tgz" | grep -q '^\.\./escaped.txt$' || fail "the escaping archive was not built"
sha() { sha256sum "$1" | cut -d' ' -f1; }
size() { stat -c %s "$1"; }

# catalogue PATH [SIZE] [SHA256] [MUST_ACCEPT]: a SenseVoice-shaped pack for de-DE and it-IT.
catalogue() {
  local path=$1 bytes=${2:-$(size "$tmp/www/model.onnx")} hash=${3:-$(sha "$tmp/www/model.onnx")} accept=${4:-false}
  cat > "$tmp/catalogue.json" <<EOF
{"packs": [{"id": "test-pack", "name": "Test pack", "family": "sense_voice",
  "locales": [{"locale": "de-DE", "language": "auto"}, {"locale": "it-IT"}],
  "license": {"name": "Test licence", "url": "https://example.org/licence", "mustAccept": $accept},
  "downloads": [
    {"id": "model", "url": "$base/$path", "size": $bytes, "sha256": "$hash"},
    {"id": "tokens", "url": "$base/tokens.txt", "size": $(size "$tmp/www/tokens.txt"), "sha256": "$(sha "$tmp/www/tokens.txt")"}],
  "files": [{"role": "model", "name": "model.int8.onnx", "download": "model"},
            {"role": "tokens", "name": "tokens.txt", "download": "tokens"}]}]}
EOF
}
# archive_catalogue FILE: the same model taken from members of a tar archive.
archive_catalogue() {
  cat > "$tmp/catalogue.json" <<EOF
{"packs": [{"id": "test-archive", "name": "Test archive", "family": "sense_voice",
  "locales": [{"locale": "de-DE"}],
  "license": {"name": "Test licence", "url": "https://example.org/licence", "mustAccept": false},
  "downloads": [{"id": "tarball", "url": "$base/$1", "size": $(size "$tmp/www/$1"),
    "sha256": "$(sha "$tmp/www/$1")", "archive": true}],
  "files": [{"role": "model", "name": "model.int8.onnx", "download": "tarball", "member": "model.onnx",
             "size": $(size "$tmp/www/model.onnx")},
            {"role": "tokens", "name": "tokens.txt", "download": "tarball", "member": "tokens.txt",
             "size": $(size "$tmp/www/tokens.txt")}]}]}
EOF
}
export PELLUCAST_VOICE_PACKS="$tmp/catalogue.json"

install() { timeout 120 "$bin" models install de-DE "$@" >"$tmp/out" 2>"$tmp/err"; echo $?; }
requests() { wc -l <"$tmp/requests.log"; }
# Nothing installed, no staging folder, no partial download.
nothing_left() {
  [ ! -e "$models/de-DE" ] && [ ! -e "$models/it-IT" ] || fail "$1: a model folder was left"
  ! ls -A "$models" 2>/dev/null | grep -q '^\.install' || fail "$1: a staging folder was left"
  ! find "$XDG_CACHE_HOME" -name '*.part' 2>/dev/null | grep -q . || fail "$1: a partial download was left"
}
expect_failure() { # name status message-part
  [ "$2" = 1 ] || fail "$1: exit status $2, expected 1 ($(cat "$tmp/err"))"
  grep -q -- "$3" "$tmp/err" || fail "$1: no \"$3\" in: $(cat "$tmp/err")"
  nothing_left "$1"
}
reset() { rm -rf "$models" "$XDG_CACHE_HOME"; : >"$tmp/requests.log"; }
: >"$tmp/requests.log"

# A clean install serves both locales; a second install takes the verified download again.
reset; catalogue model.onnx
status=$(install)
[ "$status" = 0 ] || fail "install: status $status: $(cat "$tmp/err")"
for locale in de-DE it-IT; do
  cmp -s "$models/$locale/model.int8.onnx" "$tmp/www/model.onnx" || fail "install: $locale has no model"
  grep -q '^pack = test-pack$' "$models/$locale/model.conf" || fail "install: $locale model.conf"
done
grep -q '^language = auto$' "$models/de-DE/model.conf" || fail "install: the locale's language"
"$bin" models list | grep -q '^de-DE  installed: Test pack$' || fail "list after install: $("$bin" models list)"
before=$(requests)
status=$(install)
[ "$status" = 0 ] && [ "$(requests)" = "$before" ] || fail "reinstall downloaded again ($before → $(requests) requests)"
grep -q 'Downloading' "$tmp/err" && fail "reinstall reported a download"
status=$(timeout 60 "$bin" models remove it-IT >/dev/null 2>&1; echo $?)
[ "$status" = 0 ] && [ ! -e "$models/de-DE" ] && [ ! -e "$models/it-IT" ] || fail "remove takes the pack's locales together"
status=$(timeout 60 "$bin" models remove it-IT >/dev/null 2>&1; echo $?)
[ "$status" = 1 ] || fail "removing what is not installed: status $status"

# A connection dropped halfway is resumed where it stopped.
reset; catalogue cut-once/model.onnx
status=$(install)
[ "$status" = 0 ] || fail "resume: status $status: $(cat "$tmp/err")"
grep -q "GET /cut-once/model.onnx bytes=$(( $(size "$tmp/www/model.onnx") / 2 ))-" "$tmp/requests.log" ||
  fail "resume: no range request: $(cat "$tmp/requests.log")"
cmp -s "$models/de-DE/model.int8.onnx" "$tmp/www/model.onnx" || fail "resume: the model differs"

reset; catalogue model.onnx "" "$(sha "$tmp/www/tokens.txt")"
expect_failure "wrong hash" "$(install)" "does not match its published SHA-256"

reset; catalogue model.onnx $(( $(size "$tmp/www/model.onnx") - 1000 ))
expect_failure "smaller size in the catalogue" "$(install)" "sent more than"
reset; catalogue model.onnx $(( $(size "$tmp/www/model.onnx") + 1000 ))
expect_failure "larger size in the catalogue" "$(install)" "but the catalogue says"

reset; catalogue error/model.onnx
expect_failure "server error" "$(install)" "answered HTTP 500"

reset; catalogue model.onnx
expect_failure "file-size limit" "$( (ulimit -f 1024; install) )" "File too large"

reset; catalogue model.onnx "" "" true
expect_failure "licence not accepted" "$(install)" "Test licence"
grep -q -- "--accept-license" "$tmp/err" || fail "licence: the way to accept is not named"
[ "$(requests)" = 0 ] || fail "licence not accepted, yet something was downloaded"
[ "$(install --accept-license)" = 0 ] || fail "licence accepted: $(cat "$tmp/err")"

reset; archive_catalogue good.tgz
[ "$(install)" = 0 ] && cmp -s "$models/de-DE/tokens.txt" "$tmp/www/tokens.txt" || fail "archive: $(cat "$tmp/err")"
reset; archive_catalogue evil.tgz
expect_failure "escaping archive" "$(install)" 'entry "../escaped.txt" it climbs out'
[ ! -e "$models/escaped.txt" ] && [ ! -e "$XDG_DATA_HOME/Pellucast/escaped.txt" ] || fail "escaping archive: the entry was written"

# Cancel (Ctrl+C) during a slow download.
reset; catalogue slow/model.onnx
timeout 120 "$bin" models install de-DE >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 100); do find "$XDG_CACHE_HOME" -name '*.part' -size +16k 2>/dev/null | grep -q . && break; sleep 0.1; done
# A second install of the same pack meanwhile is refused rather than writing the same file.
status=$(timeout 60 "$bin" models install it-IT 2>"$tmp/err2" >/dev/null; echo $?)
[ "$status" = 1 ] && grep -q "being installed by another Pellucast" "$tmp/err2" || fail "concurrent install: $status $(cat "$tmp/err2")"
kill -INT "$pid"
wait "$pid"
expect_failure "cancel" "$?" "cancelled"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all voice pack download checks passed"
