#!/usr/bin/env python3
"""Whole processes against each other: copperstar's raw movie of the 512 timer states against
the same ring drawn by Mesa's software OpenGL (copperstar-peer-osmesa), each writing its RGB24
frames to standard output, which goes to /dev/null. The programs run in alternating turns so
that both see much the same load from the rest of the machine; the median of each is printed,
with CPU time (user + system, all threads) beside the wall time.

Mesa runs twice over: at its default number of threads and with LP_NUM_THREADS=1. For the share
of copperstar's figure that is drawing, copperstar-frame-count draws the same 512 frames and
writes nothing.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command, env):
    """Wall and CPU seconds of one run, its standard output sent to /dev/null."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"peer_compare: {' '.join(command)} exited with {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--capture", required=True, help="copperstar-capture")
    parser.add_argument("--peer", required=True, help="copperstar-peer-osmesa")
    parser.add_argument("--render-only", required=True, help="copperstar-frame-count")
    parser.add_argument("--turns", type=int, default=11, help="runs of each (at least 10)")
    args = parser.parse_args()

    base = dict(os.environ)
    base.pop("LP_NUM_THREADS", None)
    one_thread = dict(base, LP_NUM_THREADS="1")
    contenders = [
        ("copperstar movie --raw", [args.capture, "movie", "--raw", "--ticks", "512", "-o", "-"], base),
        ("copperstar drawing only", [args.render_only], base),
        ("Mesa llvmpipe, default threads", [args.peer, "--ticks", "512"], base),
        ("Mesa llvmpipe, 1 thread", [args.peer, "--ticks", "512"], one_thread),
    ]
    for _, command, env in contenders:  # a first run of each, untimed: caches, page tables
        run_once(command, env)
    walls = {name: [] for name, _, _ in contenders}
    cpus = {name: [] for name, _, _ in contenders}
    for _ in range(args.turns):
        for name, command, env in contenders:
            wall, cpu = run_once(command, env)
            walls[name].append(wall)
            cpus[name].append(cpu)

    wall = {name: statistics.median(values) for name, values in walls.items()}
    cpu = {name: statistics.median(values) for name, values in cpus.items()}
    ours = wall["copperstar movie --raw"]
    print(f"\n512 frames of 320 x 200 RGB24 to /dev/null, whole processes, median of {args.turns} "
          "alternating turns")
    print(f"{'program':34} {'wall s':>8} {'CPU s':>8} {'Mesa / copperstar':>18}")
    for name, _, _ in contenders:
        ratio = f"{wall[name] / ours:17.1f}x" if name.startswith("Mesa") else ""
        print(f"{name:34} {wall[name]:8.3f} {cpu[name]:8.3f} {ratio:>18}")
    share = wall["copperstar drawing only"] / ours
    print(f"\ndrawing only is {100 * share:.0f} % of copperstar's wall time; the rest is the capture "
          "tool's output path (scaling, RGB24, writing)")
    goal = 10.0
    for name in ("Mesa llvmpipe, default threads", "Mesa llvmpipe, 1 thread"):
        ratio = wall[name] / ours
        print(f"goal: copperstar at least {goal:.0f}x faster than {name}: {ratio:.1f}x, "
              f"{'met' if ratio >= goal else 'MISSED'}")


if __name__ == "__main__":
    main()
