# copperstar: make run | make check | make test | make install | make package | make bench | make fuzz
SHELL := /bin/bash
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

# What the programs need to build (help2man writes their manual pages), what the Debian package
# needs on top (dpkg-shlibdeps, dpkg-buildflags, objcopy; git for the maintainer), and what the
# tests need: GoogleTest, libpng (the capture tests read PNG files with a decoder not our own), an
# X server of their own, a window manager to run in it (openbox), XScreenSaver (the program as
# its hack), and the checkers of the desktop entry, the manual pages and the package (lintian).
BUILD_PACKAGES := cmake make g++ pkg-config libsdl2-dev zlib1g-dev libgif-dev help2man \
                  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libwebp-dev
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev binutils gzip git
TEST_PACKAGES := $(PACKAGE_PACKAGES) libgtest-dev libgmock-dev libpng-dev xvfb xauth xdotool python3 \
                 desktop-file-utils man-db groff-base python3-pil assimp-utils ffmpeg lintian \
                 openbox xscreensaver
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev libosmesa6-dev valgrind xvfb xauth xdotool \
                  python3
FUZZ_PACKAGES := $(BUILD_PACKAGES) clang libclang-rt-dev

.PHONY: all run check test test-asan test-tsan release configure-release build-debug deps-build \
        deps-test deps-test-packages install uninstall package clean

all: release

deps-build:
	@scripts/ensure-packages.sh $(BUILD_PACKAGES)

# Everything the whole suite needs, installed before it runs (the tests themselves install
# nothing): the packages of TEST_PACKAGES, which the fragments included below add to, and the
# npm modules of the browser tests (tests/web/node_modules, from its package-lock.json).
WEB_TEST_MODULES := tests/web/node_modules/.package-lock.json
deps-test: deps-test-packages $(WEB_TEST_MODULES)

deps-test-packages:
	@scripts/ensure-packages.sh $(TEST_PACKAGES)

$(WEB_TEST_MODULES): tests/web/package.json tests/web/package-lock.json | deps-test-packages
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	@touch $@

# build/: the programs, their icon and manual pages, Release, without the test suite.
configure-release: deps-build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCOPPERSTAR_TESTS=OFF

release: configure-release
	cmake --build build -j $(JOBS)

run: configure-release
	cmake --build build -j $(JOBS) --target copperstar
	./build/copperstar

# make install [PREFIX=/usr/local] [DESTDIR=...]: the programs, manual pages, icons, desktop
# entry and README under PREFIX (the intro in PREFIX/games, the capture tool in PREFIX/bin).
# make uninstall with the same PREFIX (and DESTDIR) removes exactly what that put there: the
# record of it is kept in build/install-records/.
PREFIX ?= /usr/local
install: release
	@cmake/installed_files.sh install build "$(PREFIX)" "$(DESTDIR)"

uninstall:
	@cmake/installed_files.sh uninstall build "$(PREFIX)" "$(DESTDIR)"

# make package: PACKAGE_BUILD/copperstar_<version>-1_<arch>.deb, installing into /usr, built in
# a folder of its own with Debian's hardening flags (dpkg-buildflags, with every hardening
# feature on). The Maintainer comes from DEBFULLNAME and DEBEMAIL, or from git's user.name and
# user.email; without them the package is refused. Its files' times and its changelog's date are
# SOURCE_DATE_EPOCH, by default the time of the last commit (as Debian's builds date a package
# by its changelog, not by the moment it was built).
PACKAGE_BUILD ?= build-package
package:
	@scripts/ensure-packages.sh $(PACKAGE_PACKAGES)
	@cmake/package_maintainer.sh $(CURDIR) >/dev/null
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all && \
	if [ -z "$${SOURCE_DATE_EPOCH:-}" ] && time=$$(git log -1 --format=%ct 2>/dev/null); then \
	    export SOURCE_DATE_EPOCH=$$time; fi && \
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCOPPERSTAR_TESTS=OFF \
	      -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	      -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" && \
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) && \
	cd $(PACKAGE_BUILD) && cpack -G DEB

build-debug: deps-test-packages
	cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-debug -j $(JOBS)

# make check: the quick layer, the unit tests and the capture tool's (labels unit and capture,
# well under a minute). make test: the whole suite (docs/TESTING.md has the labels and times).
check: build-debug
	ctest --test-dir build-debug --output-on-failure -j $(JOBS) -L 'unit|capture'

test: deps-test build-debug
	ctest --test-dir build-debug --output-on-failure -j $(JOBS)

# The whole suite again under sanitizers, each in its own build folder. Tests of the browser
# build (label "web"), of making the Debian package (label "package": its own Release build
# and shell scripts) and of the Windows program under Wine (label "windows") do not run here:
# they exercise no native code of the sanitizer build.
SANITIZER_ENV := ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitizer/tsan.supp \
                 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0

test-asan: deps-test-packages
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCOPPERSTAR_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE 'web|package|windows'

test-tsan: deps-test-packages
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCOPPERSTAR_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -LE 'web|package|windows'

# Every build folder: build and build-* (debug, sanitizers, bench, fuzz, web, dos, ...).
clean:
	rm -rf build build-*/

# Further targets live beside what they build.
include src/web/web.mk
include src/dos/dos.mk
include bench/bench.mk
include tests/fuzz/fuzz.mk
include tests/live/live.mk
include src/capture/capture.mk
include src/windows/windows.mk
