#!/usr/bin/env bash
# Screenshots of the settings window and the first-run guide on a real X display.
# Usage: screenshots.sh GALLERY-PROGRAM OUTPUT-FOLDER
set -uo pipefail
gallery=$1
out=$2
. "$(dirname "$0")/../../e2e/desktop.sh"
desktop_start --wm
rm -rf "$out"
mkdir -p "$out"
timeout 500 "$gallery" "$out" || desktop_fail "the gallery found problems (see above)"
count=$(find "$out" -name '*.png' | wc -l)
[ "$count" -ge 48 ] || desktop_fail "expected at least 48 pictures, found $count"
echo "PASS: $count pictures in $out"
