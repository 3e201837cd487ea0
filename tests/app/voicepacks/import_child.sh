#!/usr/bin/env bash
# `models import` with a model the speech runtime cannot take: a valid ONNX graph (one
# Identity node) named as a Paraformer model, whose metadata lacks what Paraformer reads.
# sherpa-onnx ends the process that loads it, so the command must load it in a child:
# it refuses the model with the runtime's reason, installs nothing and exits normally.
# A model installed with a file missing is listed as installed but not usable.
set -u
bin="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" HOME="$tmp/home"
mkdir -p "$HOME" "$tmp/model"
models="$XDG_DATA_HOME/Pellucast/models"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

python3 - "$tmp/model/model.onnx" <<'PY'
import sys
def varint(n):
    out = b''
    while True:
        b, n = n & 0x7f, n >> 7
        if not n:
            return out + bytes([b])
        out += bytes([b | 0x80])
def field(num, wire, payload):
    key = varint(num << 3 | wire)
    return key + varint(payload) if wire == 0 else key + varint(len(payload)) + payload
def text(num, s):
    return field(num, 2, s.encode())
tensor = field(1, 0, 1) + field(2, 2, field(1, 2, field(1, 0, 1)))  # float, shape [1]
value = lambda name: text(1, name) + field(2, 2, field(1, 2, tensor))
graph = field(1, 2, text(1, 'x') + text(2, 'y') + text(4, 'Identity')) + text(2, 'g') + \
        field(11, 2, value('x')) + field(12, 2, value('y'))
open(sys.argv[1], 'wb').write(field(1, 0, 8) + field(8, 2, field(2, 0, 13)) + field(7, 2, graph))
PY
printf '<blk> 0\na 1\nb 2\n' >"$tmp/model/tokens.txt"

timeout 120 "$bin" models import de-DE "$tmp/model" >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" = 1 ] || fail "exit status $status (1 expected): $(cat "$tmp/err")"
grep -q "as a paraformer model: .*vocab_size.*; nothing was installed" "$tmp/err" ||
  fail "the reason: $(cat "$tmp/err")"
[ ! -e "$models/de-DE" ] || fail "the model was installed"
! ls -A "$models" 2>/dev/null | grep -q '^\.install' || fail "a staging folder was left"

# The hidden check command itself, as the child runs it: a folder without model.conf.
"$bin" __load-model "$tmp/model" 2>/dev/null && fail "the check accepted a folder without model.conf"

# Installed, but a file it names is gone: listed with the reason.
mkdir -p "$models/it-IT"
printf 'family = paraformer\nmodel = model.onnx\ntokens = tokens.txt\n' >"$models/it-IT/model.conf"
cp "$tmp/model/tokens.txt" "$models/it-IT/"
"$bin" models list | grep -q '^it-IT  installed: a paraformer model of your own, but not usable: The speech model file .*model.onnx is missing$' ||
  fail "models list: $("$bin" models list | grep it-IT)"

[ "$failures" = 0 ] && echo "PASS" || exit 1
