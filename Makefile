# copperstar: make run | make test | make bench | make fuzz | make capture
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BUILD_PACKAGES := cmake make g++ pkg-config libsdl2-dev libgtest-dev libgmock-dev \
                  libpng-dev libgif-dev
TEST_PACKAGES := $(BUILD_PACKAGES) xvfb xauth xdotool python3
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev xvfb xauth xdotool python3
FUZZ_PACKAGES := $(BUILD_PACKAGES) clang libclang-rt-dev

.PHONY: all run test build release deps-build deps-test bench fuzz clean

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

clean:
	rm -rf build build-debug build-asan build-tsan build-bench build-fuzz

# Further targets (web, bench, fuzz, ...) live beside their sources.
-include $(wildcard */*.mk)
