#!/usr/bin/env python3
"""A long run of the live program in its own Xvfb: its resident memory stays flat, the timer
keeps its rate (1,193,180 / 17,045 ticks a second, to within one tick over the whole run) and
ESC still ends it with status 0 and the closing text.

usage: soak.py --program PROGRAM [--seconds 600]
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import check, process_memory_kib, reported_run  # noqa: E402

TIMER_HZ = 1193180 / 17045
SETTLE_SECONDS = 3       # start-up, the first frames and the display's buffers
RSS_GROWTH_KIB = 256     # allowed growth of the resident memory after that


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=float, default=600.0)
    args = parser.parse_args()
    check(args.seconds > SETTLE_SECONDS + 2, "a soak needs more than %d s" % (SETTLE_SECONDS + 2))
    with reported_run(args.program) as run:
        started = time.monotonic()
        samples = []  # (seconds since the window appeared, VmRSS in KiB)
        while time.monotonic() - started < args.seconds:
            time.sleep(1.0)
            check(run.proc.poll() is None, "the program ended by itself (status %s)" %
                  run.proc.returncode)
            samples.append((time.monotonic() - started,
                            process_memory_kib(run.proc.pid, "VmRSS")))
        out, report = run.end_with_escape()
    lines = out.decode("utf-8").splitlines()
    check(len(lines) == 11 and lines[0].startswith("\u25a0 "),
          "standard output is not the closing text: %r" % out[:120])

    settled = [kib for t, kib in samples if t >= SETTLE_SECONDS]
    check(settled, "no memory samples after the first %d s" % SETTLE_SECONDS)
    growth = max(settled) - settled[0]
    check(growth <= RSS_GROWTH_KIB,
          "resident memory grew by %d KiB after the first %d s (from %d to %d KiB)" %
          (growth, SETTLE_SECONDS, settled[0], max(settled)))

    for key in ("startup_ms", "timer_ticks", "timer_seconds", "frames"):
        check(key in report, "the report has no %s" % key)
    ticks = report["timer_ticks"]
    seconds = report["timer_seconds"]
    expected = TIMER_HZ * seconds
    check(abs(ticks - expected) <= 1,
          "%d timer ticks in %.6f s, %.2f expected" % (ticks, seconds, expected))
    print("ok: soak of %.0f s: resident memory %d KiB (growth %d KiB), %d ticks in %.3f s "
          "(%.2f expected), %d frames" %
          (samples[-1][0], settled[-1], growth, ticks, seconds, expected, report["frames"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
