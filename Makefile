# Thin convenience layer over CMake presets. `make run` and `make test` are the
# two entry points the README documents; both install missing packages first.
JOBS ?= $(shell nproc)
ARGS ?=
CTEST_FLAGS ?= --output-on-failure --timeout 600
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c

# Trees with the same flags share compiled objects through ccache even though they
# live in different folders (worktrees, a CI clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps test-deps run build test test-release test-debug test-asan test-tsan bench fuzz \
	clean deb test-package

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test

build/%/build.ninja:
	@cmake --preset $* >/dev/null

build: deps build/release/build.ninja
	@cmake --build build/release -j $(JOBS) --target pellucast

run: build
	@build/release/app/pellucast $(ARGS)

# The whole suite. The release tree is the one `make run` and the package use: it is
# built whole (the application, the tests, the benchmarks) and the end-to-end tests run
# against its binary, once. The unit tests run under ASan+UBSan, the threaded ones
# under TSan. Last, the package built from that tree is installed into a clean Debian 12
# root and used there.
test: test-deps test-release test-asan test-tsan test-package

# The release tree carries no -Werror, so that a user's newer compiler never stops
# `make run`; here a warning in our own code still fails the suite.
test-release: build/release/build.ninja
	@cmake --build build/release -j $(JOBS) 2>&1 | tee build/release/build.log
	@! grep -E ': warning: ' build/release/build.log
	cd build/release && ctest -j $(JOBS) $(CTEST_FLAGS) -L e2e

test-debug: build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)
	cd build/debug && ctest -j $(JOBS) $(CTEST_FLAGS)

# Everything but the end-to-end tests, which ran against the release binary.
test-asan: build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) $(CTEST_FLAGS) -LE 'e2e|package'

# Only the tests that race threads against each other need ThreadSanitizer. The speech
# engine's tests stay out: its hand-over to the main loop goes through Qt, which is not
# built with the sanitizer, so every queued call would be reported as a race.
test-tsan: build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target pellucast_threaded_tests
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j $(JOBS) $(CTEST_FLAGS) -L threaded

# The benchmarks live in the release tree, so they measure the binary users run.
bench: test-deps
	@cmake --preset bench >/dev/null
	cmake --build build/release -j $(JOBS)
	for b in build/release/bench/pellucast_bench_*; do $$b --benchmark_min_time=0.2; done

fuzz: test-deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)

# The Debian package, built by debhelper from the same build/release tree `make run`
# uses; it lands in build/deb/.
VERSION = $(shell dpkg-parsechangelog -S Version)
DEB = build/deb/pellucast_$(VERSION)_amd64.deb

deb: test-deps
	dpkg-checkbuilddeps
	debian/rules clean
	debian/rules binary
	lintian --fail-on error,warning $(DEB)

# Installs that package into a clean Debian 12 root and uses it there.
test-package: deb
	tests/package/install_test.sh $(DEB)

clean:
	rm -rf build
