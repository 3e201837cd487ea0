#!/usr/bin/env bash
# The application on a bare desktop: no tray host and no sound server. It keeps
# running, says once that there is no tray, and a dictation shows the microphone
# warning instead of recording; the remote control still answers, and says that
# nothing was started.
set -u
bin=$1
here=$(dirname "$0")
. "$here/../../e2e/desktop.sh"
fail() { desktop_fail "$*"; }

desktop_start --wm
export PULSE_SERVER="unix:$DESKTOP_TMP/no-such-server"
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
"$bin" settings pl.hasCompletedOnboarding true >/dev/null
desktop_spawn app "$bin"
app_pid=$DESKTOP_PID_app
desktop_wait 60 "the application's remote control" test -S "$XDG_RUNTIME_DIR/pellucast.socket"

# Nothing starts, and the remote control says so with exit status 1.
for _ in 1 2 3; do
  err=$("$bin" toggle 2>&1) && fail "toggle without a microphone reported success"
  [[ $err == *"no microphone is available"* ]] || fail "toggle without a microphone said: $err"
done
desktop_wait 10 "the warning on screen" sh -c "xdotool search --onlyvisible --name '^Pellucast Indicator\$'"
desktop_screenshot indicator-no-microphone
err=$("$bin" cancel 2>&1) && fail "cancel with nothing running reported success"
[[ $err == *"no dictation is running"* ]] || fail "cancel said: $err"
desktop_wait_idle
kill -0 "$app_pid" 2>/dev/null || fail "the application ended"
[ "$(grep -c 'no system tray' "$DESKTOP_TMP/app.log")" = 1 ] || fail "the missing tray was not said exactly once"
[ -s "$XDG_DATA_HOME/Pellucast/corpus/en/raw_corpus.txt" ] && fail "something was logged"
kill -TERM "$app_pid"
# Promptly, also while a model load still runs (which under the sanitizers on a loaded
# machine can take a minute).
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "SIGTERM did not end the application"
echo "desktop failures: all checks passed"
