# Thin convenience layer over CMake presets. `make run` and `make test` are the
# two entry points the README documents; both install missing packages first.
JOBS ?= $(shell nproc)
ARGS ?=
CTEST_FLAGS ?= --output-on-failure --timeout 600

.PHONY: deps test-deps run build test test-debug test-asan test-tsan bench fuzz clean deb test-package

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

test: test-deps test-debug test-asan test-tsan

test-debug: build/debug/build.ninja
	cmake --build build/debug -j $(JOBS)
	cd build/debug && ctest -j $(JOBS) $(CTEST_FLAGS)

test-asan: build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest -j $(JOBS) $(CTEST_FLAGS) -LE no-asan

# Only the tests that race threads against each other need ThreadSanitizer. The speech
# engine's tests stay out: its hand-over to the main loop goes through Qt, which is not
# built with the sanitizer, so every queued call would be reported as a race.
test-tsan: build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS) --target pellucast_threaded_tests
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -j $(JOBS) $(CTEST_FLAGS) -L threaded

bench: test-deps build/bench/build.ninja
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/pellucast_bench_*; do $$b --benchmark_min_time=0.2; done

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
