#!/usr/bin/env bash
# The paste injector's end-to-end tests on Xvfb with openbox; the test program starts
# its receivers (a Qt text field, lxterminal) and the clipboard owner itself.
#   paste_e2e.sh TESTS RECEIVER [--manager copyq|clipit] [gtest options…]
# --manager runs a clipboard manager on the desktop throughout.
set -u
tests="$1"
receiver="$2"
shift 2
manager=
if [ "${1:-}" = --manager ]; then
  manager=$2
  shift 2
fi
. "$(dirname "$0")/../../e2e/desktop.sh"
desktop_start --wm
case $manager in
  "") ;;
  # Debian's /usr/bin/clipit only announces that ClipIt is deprecated.
  clipit) desktop_spawn manager clipit.real ;;
  copyq) desktop_spawn manager copyq ;;
  *) desktop_fail "unknown clipboard manager $manager" ;;
esac
if [ -n "$manager" ]; then
  # Ready once it reads a new clipboard by itself: xclip exits after one request.
  desktop_wait 30 "$manager reading the clipboard" \
    sh -c 'echo probe | timeout 3 xclip -selection clipboard -quiet -loops 1'
  export PELLUCAST_CLIPBOARD_MANAGER=$manager
fi
convert -size 64x48 gradient:red-blue "$DESKTOP_TMP/small.png" || desktop_fail "cannot make a test image"
PELLUCAST_PASTE_RECEIVER="$receiver" PELLUCAST_TEST_PNG="$DESKTOP_TMP/small.png" \
  timeout 600 "$tests" --gtest_color=no "$@"
