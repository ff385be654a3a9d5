# make bench: per-frame figures against their floors (Release build, not part of make test).
# make measure-live: the real program under Xvfb for 10 s: CPU, memory, start-up time.
.PHONY: bench measure-live

bench:
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCOPPERSTAR_BENCH=ON -DCOPPERSTAR_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target copperstar-bench
	./build-bench/copperstar-bench

measure-live: release
	@scripts/ensure-packages.sh $(BENCH_PACKAGES)
	python3 bench/measure_live.py --program build/copperstar --seconds 10
