# make bench: per-frame figures against their floors (Release build, not part of make test).
# make bench-instructions: instructions per frame of renderFrame under callgrind.
# make bench-peer: whole processes against the same ring drawn by Mesa's software OpenGL.
# make measure-live: the real program under Xvfb for 10 s: CPU, memory, start-up time.
.PHONY: bench bench-build bench-instructions bench-peer measure-live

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

measure-live: release
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	python3 bench/measure_live.py --program build/copperstar --seconds 10
