# make fuzz: the libFuzzer targets in build-fuzz (clang; the libraries carry the coverage
# instrumentation and the address and undefined-behaviour sanitizers).
# make fuzz-ci: builds them, then runs each for FUZZ_SECONDS from a copy of its seed corpus in a
# temporary folder (nothing is written into the repository); a finding fails the run and leaves
# the input that caused it in build-fuzz/findings/.
FUZZ_TARGETS := triangle frame
FUZZ_TARGETS += capture-options
FUZZ_TARGETS += scaler options
FUZZ_SECONDS ?= 60
FUZZ_BUILD := build-fuzz

.PHONY: fuzz fuzz-ci

fuzz:
	@scripts/ensure-packages.sh $(FUZZ_PACKAGES)
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	    -DCOPPERSTAR_FUZZ=ON -DCOPPERSTAR_TESTS=OFF -DCOPPERSTAR_HOST=OFF -DCOPPERSTAR_CAPTURE=OFF \
	    -DCOPPERSTAR_SANITIZE=fuzzer-no-link,address,undefined
	cmake --build $(FUZZ_BUILD) -j $(JOBS) $(foreach t,$(FUZZ_TARGETS),--target copperstar-fuzz-$(t))

fuzz-ci: fuzz
	@mkdir -p $(FUZZ_BUILD)/findings
	@work=$$(mktemp -d) && trap 'rm -rf "$$work"' EXIT && \
	for t in $(FUZZ_TARGETS); do \
	    mkdir -p "$$work/$$t" && cp tests/fuzz/corpus/$$t/* "$$work/$$t/" && \
	    echo "fuzz-ci: copperstar-fuzz-$$t for $(FUZZ_SECONDS) s" && \
	    ( cd "$$work" && $(CURDIR)/$(FUZZ_BUILD)/copperstar-fuzz-$$t -max_total_time=$(FUZZ_SECONDS) \
	        -print_final_stats=1 -artifact_prefix=$(CURDIR)/$(FUZZ_BUILD)/findings/$$t- "$$work/$$t" ) || \
	    { echo "fuzz-ci: copperstar-fuzz-$$t found a fault (input in $(FUZZ_BUILD)/findings/)" >&2; \
	      exit 1; }; \
	done
