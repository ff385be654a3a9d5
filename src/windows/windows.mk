# The intro as a Windows program: make windows builds build-windows/copperstar.exe (64-bit,
# statically linked, with its manifest, version information and icon) and
# build-windows/copperstar-VERSION-win64.zip, with Debian's MinGW-w64. The build-time tools
# (the block embedder, the icon's painter) are built for this machine first, in
# build-windows/host-tools/.

WINDOWS_PACKAGES := cmake make g++ zlib1g-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev zip
# The Wine tests: Wine itself, an X server of their own, and xwd/xdotool to look at the window.
TEST_PACKAGES += g++-mingw-w64-x86-64-posix libz-mingw-w64-dev zip wine wine64 xvfb xdotool \
                 x11-apps
WINDOWS_OUT := build-windows
WINDOWS_TOOLS := $(WINDOWS_OUT)/host-tools

.PHONY: windows deps-windows

deps-windows:
	@scripts/ensure-packages.sh $(WINDOWS_PACKAGES)

windows: deps-windows
	cmake -S . -B $(WINDOWS_TOOLS) -DCMAKE_BUILD_TYPE=Release -DCOPPERSTAR_HOST=OFF \
	    -DCOPPERSTAR_CAPTURE=OFF -DCOPPERSTAR_TESTS=OFF -DCOPPERSTAR_WINDOWS_TOOLS=ON >/dev/null
	cmake --build $(WINDOWS_TOOLS) -j $(JOBS) --target copperstar-embed copperstar-make-icon \
	    copperstar-make-ico
	cmake -S . -B $(WINDOWS_OUT) -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/src/windows/mingw-w64.cmake \
	    -DCOPPERSTAR_HOST_TOOLS=$(abspath $(WINDOWS_TOOLS)) -DCOPPERSTAR_HOST=OFF \
	    -DCOPPERSTAR_CAPTURE=OFF -DCOPPERSTAR_TESTS=OFF >/dev/null
	cmake --build $(WINDOWS_OUT) -j $(JOBS) --target copperstar-windows copperstar-windows-zip
	@echo "copperstar: $(WINDOWS_OUT)/copperstar.exe ($$(stat -c %s $(WINDOWS_OUT)/copperstar.exe) bytes)" \
	    "and $$(cd $(WINDOWS_OUT) && ls copperstar-*-win64.zip)"

# make measure-windows: the Windows program's processor time under Wine beside the Linux
# program's, in the same window, in alternating turns (MEASURE_WINDOWS_ARGS: --seconds, --turns,
# --window). Wine runs in a prefix of its own in build-windows/.
MEASURE_WINDOWS_ARGS ?= --seconds 10 --turns 3 --window 960x720
.PHONY: measure-windows
measure-windows: windows release
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	@[ -d $(WINDOWS_OUT)/wine-prefix/drive_c ] || python3 tests/windows/wine_test.py prefix \
	    $(WINDOWS_OUT)/copperstar.exe $(abspath $(WINDOWS_OUT))/wine-prefix
	python3 bench/windows_cpu.py --exe $(WINDOWS_OUT)/copperstar.exe --linux build/copperstar \
	    --prefix $(abspath $(WINDOWS_OUT))/wine-prefix $(MEASURE_WINDOWS_ARGS)
