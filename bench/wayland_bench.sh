#!/usr/bin/env bash
# Runs the Wayland insertion benchmark inside a headless sway (tests/e2e/wayland.sh):
#   bench/wayland_bench.sh build/debug/bench/pellucast_bench_wayland_paste [BENCHMARK ARGS]
set -u
bench=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/wayland.sh"
wayland_start --sway
wayland_as "$bench" "$@"
