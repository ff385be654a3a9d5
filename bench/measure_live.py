#!/usr/bin/env python3
"""The live program's running costs: it runs in an Xvfb of its own for a while and this prints
its processor time as a share of one core (goal 1 %, bar 2 %), its peak resident memory, its
start-up time to the first presented frame and the frames it presented; ESC ends it, and it
must leave with status 0.

usage: measure_live.py --program build/copperstar [--seconds 10]
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "live"))
from xsession import process_cpu_seconds, process_memory_kib, reported_run  # noqa: E402

CPU_GOAL = 1.0
CPU_BAR = 2.0
SETTLE_SECONDS = 1.0  # start-up and the first frames are not part of the steady cost


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    with reported_run(args.program) as run:
        time.sleep(SETTLE_SECONDS)
        cpu0 = process_cpu_seconds(run.proc.pid)
        server0 = process_cpu_seconds(run.xvfb.proc.pid)
        t0 = time.monotonic()
        time.sleep(args.seconds)
        cpu1 = process_cpu_seconds(run.proc.pid)
        server1 = process_cpu_seconds(run.xvfb.proc.pid)
        t1 = time.monotonic()
        peak_kib = process_memory_kib(run.proc.pid, "VmHWM")
        _, report = run.end_with_escape()

    cpu = 100.0 * (cpu1 - cpu0) / (t1 - t0)
    server = 100.0 * (server1 - server0) / (t1 - t0)
    verdict = "within the goal" if cpu <= CPU_GOAL else (
        "within the bar" if cpu <= CPU_BAR else "OVER THE BAR")
    print("live program under Xvfb for %.1f s (%s)" % (t1 - t0, cpu_model()))
    print("  cpu            %6.2f %% of one core (goal %.0f %%, bar %.0f %%: %s)" %
          (cpu, CPU_GOAL, CPU_BAR, verdict))
    print("  display server %6.2f %% of one core (Xvfb, copying the window's changed pixels)" %
          server)
    print("  peak memory    %6.1f MiB resident (VmHWM)" % (peak_kib / 1024.0))
    print("  start-up       %6.0f ms to the first presented frame" % report.get("startup_ms", -1))
    print("  frames         %6d presented (%.1f a second over the whole run)" %
          (report.get("frames", 0),
           report.get("frames", 0) / max(report.get("timer_seconds", 0), 1e-9)))
    return 0


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


if __name__ == "__main__":
    sys.exit(main())
