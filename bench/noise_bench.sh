#!/usr/bin/env bash
# Builds the noisy-speech set into the build tree (once) and runs pellucast_bench_noise.
# usage: bench/noise_bench.sh BUILD-DIR [benchmark options]
#   e.g. bench/noise_bench.sh build/release --benchmark_filter='/(off|hp)/'
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
"$here/make_noise_set.sh" "$build/bench/noise-set"
PELLUCAST_NOISE_SET="$build/bench/noise-set" "$build/bench/pellucast_bench_noise" "${@:2}"
