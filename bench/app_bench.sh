#!/usr/bin/env bash
# Runs pellucast_bench_app against the real application on a private desktop stack.
# usage: bench/app_bench.sh BUILD-DIR   (a release build with PELLUCAST_BUILD_BENCH=ON)
set -u
build=${1:-build/bench}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/desktop.sh"
desktop_start --wm --tray --pulse
export LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=
"$build/app/pellucast" settings pl.locale en-US >/dev/null
"$build/app/pellucast" settings pl.hasCompletedOnboarding true >/dev/null
received="$DESKTOP_TMP/received.txt"
receiver_bin=$(ls "$build"/tests/app/dictation/pellucast_test_receiver "$build"/bench/pellucast_test_receiver 2>/dev/null | head -n 1)
desktop_spawn receiver "$receiver_bin" "$received"
desktop_wait 30 "receiver window" xdotool search --name '^Receiver$'
desktop_spawn app "$build/app/pellucast"
desktop_wait 60 "application" test -S "$XDG_RUNTIME_DIR/pellucast.socket"
sleep 5 # the model is loaded and the launch has settled
xdotool search --name '^Receiver$' windowactivate --sync
PELLUCAST_APP_PID=$DESKTOP_PID_app PELLUCAST_RECEIVED=$received "$build/bench/pellucast_bench_app" "${@:2}"
