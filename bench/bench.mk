# make bench: per-frame figures against their floors (Release build, not part of make test).
# make bench-instructions: instructions per frame of renderFrame under callgrind.
# make bench-peer: whole processes against the same ring drawn by Mesa's software OpenGL.
# make bench-capture: the capture tool's videos: peak memory by length, time against the pipe.
# make measure-live: the real program under Xvfb for 10 s: CPU, memory, start-up time.
# make dos-bench: the DOS program in DOSBox at fixed cycle settings, frames per emulated second.
# make dos-frame-times: emulated cycles of each frame's work in DOSBox, against a refresh.
.PHONY: bench bench-build bench-instructions bench-peer bench-capture measure-live dos-bench \
        dos-frame-times

DOS_BENCH_PACKAGES := $(BUILD_PACKAGES) dosbox ffmpeg xvfb xauth xdotool python3

bench-build:
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCOPPERSTAR_BENCH=ON -DCOPPERSTAR_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target copperstar-bench copperstar-frame-count \
	    copperstar-peer-osmesa copperstar-capture

# Colour codes only on a terminal; the closing table of figures and floors comes first.
bench: bench-build
	./build-bench/copperstar-bench --benchmark_color=auto

bench-instructions: bench-build
	valgrind --tool=callgrind --callgrind-out-file=build-bench/callgrind.out \
	    --toggle-collect='copperstar::renderFrame*' ./build-bench/copperstar-frame-count 2>&1 | \
	    awk '/Collected/ { printf "renderFrame: %d instructions a frame (mean over 512 states; goal 220,000)\n", $$4 / 512 }'

bench-peer: bench-build
	python3 bench/peer_compare.py --capture build-bench/copperstar-capture \
	    --peer build-bench/copperstar-peer-osmesa --render-only build-bench/copperstar-frame-count \
	    --turns 11

bench-capture: bench-build
	python3 bench/capture_video.py --capture build-bench/copperstar-capture

measure-live: release
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	python3 bench/measure_live.py --program build/copperstar --seconds 10

# The capture tool (Release, without the desktop program) draws the frames every picture of
# DOSBox's video capture is checked against.
dos-bench: dos
	@scripts/ensure-packages.sh $(DOS_BENCH_PACKAGES)
	cmake -S . -B build-dos-bench -DCMAKE_BUILD_TYPE=Release -DCOPPERSTAR_TESTS=OFF \
	    -DCOPPERSTAR_HOST=OFF
	cmake --build build-dos-bench -j $(JOBS) --target copperstar-capture
	python3 bench/dos_bench.py --exe $(DOS_OUT)/COPSTAR.EXE \
	    --capture build-dos-bench/copperstar-capture

dos-frame-times: dos
	@scripts/ensure-packages.sh $(DOS_BENCH_PACKAGES)
	@$(MAKE) --no-print-directory dos-frame-times-build
	python3 bench/dos_frame_times.py --exe $(DOS_OUT)/frame-times/COPSTAR.EXE
