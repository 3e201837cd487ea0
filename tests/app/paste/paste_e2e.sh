#!/usr/bin/env bash
# The paste injector's end-to-end tests on Xvfb with openbox; the test program starts
# its receivers (a Qt text field, lxterminal) and the clipboard owner itself.
set -u
tests="$1"
receiver="$2"
. "$(dirname "$0")/../../e2e/desktop.sh"
desktop_start --wm
convert -size 64x48 gradient:red-blue "$DESKTOP_TMP/small.png" || desktop_fail "cannot make a test image"
PELLUCAST_PASTE_RECEIVER="$receiver" PELLUCAST_TEST_PNG="$DESKTOP_TMP/small.png" \
  timeout 600 "$tests" --gtest_color=no "${@:3}"
