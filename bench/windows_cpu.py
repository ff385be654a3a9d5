#!/usr/bin/env python3
"""Processor time of the Windows program under Wine beside the Linux program, in the same
window size, in alternating turns, each in an Xvfb of its own: the program's own process, the
X server and (for Wine) the Wine server, as shares of one core over the steady part of a turn;
and for the Windows program the ticks its frames showed (its COPPERSTAR_REPORT): every frame
should show the tick after the one before, none repeated, none skipped.

usage: windows_cpu.py --exe build-windows/copperstar.exe --linux build/copperstar
                      --prefix DIR [--seconds 10] [--turns 3] [--window 960x720]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "live"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows"))
from xsession import Xvfb, process_cpu_seconds, start_program, xdotool  # noqa: E402
from wine_test import WineProgram, WineServer, find_window  # noqa: E402

SETTLE_SECONDS = 2.0


def wineserver_pid(prefix):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                command = f.read().split(b"\0")
            with open("/proc/%s/environ" % pid, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if command and command[0].endswith(b"wineserver64") and \
                b"WINEPREFIX=" + prefix.encode() in env:
            return int(pid)
    return None


def turn(kind, args, seconds):
    xvfb = Xvfb((1366, 768))
    server = WineServer(args.prefix) if kind == "windows" else None
    proc = None
    try:
        with tempfile.TemporaryDirectory() as folder:
            window_args = ["--no-config", "--window", args.window]
            report = os.path.join(folder, "report")
            if kind == "windows":
                proc = WineProgram(args.prefix, args.exe, window_args, folder, xvfb.display,
                                   extra_env={"COPPERSTAR_REPORT":
                                              "Z:" + report.replace("/", "\\")})
                window = find_window(xvfb.display, proc)
                pid = proc.proc.pid
            else:
                proc = start_program(args.linux, xvfb.display, args=window_args,
                                     stdout=subprocess.DEVNULL,
                                     extra_env={"COPPERSTAR_REPORT": report})
                deadline = time.monotonic() + 10
                while not xdotool(xvfb.display, "search", "--onlyvisible", "--name",
                                  "^copperstar$"):
                    time.sleep(0.1)
                    if time.monotonic() > deadline:
                        sys.exit("the Linux program shows no window")
                window = int(xdotool(xvfb.display, "search", "--onlyvisible", "--name",
                                     "^copperstar$").split()[0])
                pid = proc.pid
            time.sleep(SETTLE_SECONDS)
            helper = wineserver_pid(args.prefix) if kind == "windows" else None
            before = (process_cpu_seconds(pid), process_cpu_seconds(xvfb.proc.pid),
                      process_cpu_seconds(helper) if helper else 0.0)
            t0 = time.monotonic()
            time.sleep(seconds)
            after = (process_cpu_seconds(pid), process_cpu_seconds(xvfb.proc.pid),
                     process_cpu_seconds(helper) if helper else 0.0)
            elapsed = time.monotonic() - t0
            xdotool(xvfb.display, "windowfocus", "--sync", str(window))
            xdotool(xvfb.display, "key", "Escape")
            shares = [100.0 * (b - a) / elapsed for a, b in zip(before, after)]
            proc.wait(20) if kind == "windows" else proc.wait(timeout=20)
            ticks = {"repeated_at_ms": [], "skipped_at_ms": []}
            with open(report) as f:
                for line in f:
                    key, *values = line.split()
                    if key in ticks:
                        ticks[key].append([int(v) for v in values])
                    elif len(values) == 1 and values[0].isdigit():
                        ticks[key] = int(values[0])
            return shares, ticks
    finally:
        if proc is not None:
            proc.kill()
        if server is not None:
            server.stop()
        xvfb.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--turns", type=int, default=3)
    parser.add_argument("--window", default="960x720")
    args = parser.parse_args()
    results = {"linux": [], "windows": []}
    ticks = {"linux": [], "windows": []}
    for _ in range(args.turns):
        for kind in ("linux", "windows"):
            shares, report = turn(kind, args, args.seconds)
            results[kind].append(shares)
            ticks[kind].append(report)
    print("processor time, %% of one core, window %s, %d turns of %.0f s, median (min-max):" %
          (args.window, args.turns, args.seconds))
    for kind, parts in (("linux", ("program", "X server")),
                        ("windows", ("program", "X server", "Wine server"))):
        cells = []
        for i, part in enumerate(parts):
            values = [r[i] for r in results[kind]]
            cells.append("%s %.2f (%.2f-%.2f)" % (part, statistics.median(values), min(values),
                                                   max(values)))
        print("  %-8s %s" % (kind, ", ".join(cells)))
    print("ticks the frames shown name, whole runs; in brackets those after the first %.0f s "
          "(the start):" % SETTLE_SECONDS)
    steady = SETTLE_SECONDS * 1000
    for kind in ("linux", "windows"):
        for t in ticks[kind]:
            repeated = sum(1 for at in t["repeated_at_ms"] if at[0] >= steady)
            skipped = sum(at[1] for at in t["skipped_at_ms"] if at[0] >= steady)
            listed = len(t["repeated_at_ms"]) + len(t["skipped_at_ms"])
            print("  %-8s %d frames, ticks %d-%d: %d repeated (%d), %d skipped (%d)%s" %
                  (kind, t["shown_frames"], t["first_tick"], t["last_tick"], t["repeated_ticks"],
                   repeated, t["skipped_ticks"], skipped,
                   "; times of the first %d only" % listed if listed >= 64 else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
