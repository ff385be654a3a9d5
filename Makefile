# copperstar: make run | make test | make bench | make fuzz | make capture
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BUILD_PACKAGES := cmake make g++ pkg-config libsdl2-dev libgtest-dev libgmock-dev \
                  libpng-dev libgif-dev
TEST_PACKAGES := $(BUILD_PACKAGES) xvfb xauth xdotool python3 \
                 python3-pil assimp-utils ffmpeg
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev xvfb xauth xdotool python3
FUZZ_PACKAGES := $(BUILD_PACKAGES) clang libclang-rt-dev

.PHONY: all run test test-asan test-tsan release build-debug deps-build deps-test clean

all: release

deps-build:
	@scripts/ensure-packages.sh $(BUILD_PACKAGES)

deps-test:
	@scripts/ensure-packages.sh $(TEST_PACKAGES)

release: deps-build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCOPPERSTAR_TESTS=ON
	cmake --build build -j $(JOBS)

run: release
	./build/copperstar

build-debug: deps-test
	cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-debug -j $(JOBS)

test: build-debug
	ctest --test-dir build-debug --output-on-failure -j $(JOBS)

# The whole suite again under sanitizers, each in its own build folder. Tests of the browser
# build carry the label "web" and do not run here: they exercise no native code.
SANITIZER_ENV := ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
                 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0

test-asan: deps-test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCOPPERSTAR_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE web

test-tsan: deps-test
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCOPPERSTAR_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -LE web

clean:
	rm -rf build build-debug build-asan build-tsan build-bench build-fuzz

# Further targets (web, bench, fuzz, ...) live beside their sources.
-include $(wildcard */*.mk)
