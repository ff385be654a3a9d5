# make soak: the live program under Xvfb for SOAK_SECONDS (default 600): flat resident memory,
# the timer within one tick of its rate, and a clean exit on ESC. (make test runs it for 20 s.)
.PHONY: soak
SOAK_SECONDS ?= 600

soak: release
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	python3 tests/live/soak.py --program build/copperstar --seconds $(SOAK_SECONDS)
