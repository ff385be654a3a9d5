#!/usr/bin/env python3
"""Emulated cycles of each frame's work of the DOS program in DOSBox (core=normal), from its
measuring build (make dos-frame-times): the time from the end of one retrace wait to the start of
the next, counted by the PC's own timer, so that the figures do not depend on how busy the host
is. DOSBox's normal core takes one cycle an instruction (and one a repetition of a string move):
at a setting where every frame fits in one refresh, the work of a frame in cycles is its
instructions. A frame is shown at every refresh when its work fits in one refresh at the
setting: 171,200 cycles at `cycles=fixed 12000`.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "live"))
sys.path.insert(0, HERE)
from xsession import Xvfb, die_with_test, xdotool  # noqa: E402
import dos_bench  # noqa: E402

TIMER_HZ = 1193182
REFRESH_HZ = 70.09
STEP = 64  # counts a histogram step


def run(exe, cycles, seconds):
    root = tempfile.mkdtemp(prefix="copperstar-frame-times-")
    try:
        drive = os.path.join(root, "c")
        os.makedirs(drive)
        shutil.copy(exe, os.path.join(drive, "COPSTAR.EXE"))
        config = os.path.join(root, "dosbox.conf")
        with open(config, "w") as f:
            f.write(dos_bench.CONFIG.format(captures=root, drive=drive, cycles=cycles)
                    .replace("COPSTAR\n", "COPSTAR /BENCH > TIMES.TXT\n"))
        xvfb = Xvfb()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "HOME")}
        env.update(DISPLAY=xvfb.display, HOME=root, SDL_AUDIODRIVER="dummy")
        proc = subprocess.Popen(["dosbox", "-conf", config, "-noconsole"], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=die_with_test)
        try:
            deadline = time.monotonic() + 30
            window = None
            while window is None and time.monotonic() < deadline:
                found = xdotool(xvfb.display, "search", "--onlyvisible", "--class", "dosbox")
                window = found.split()[0] if found else None
                time.sleep(0.1)
            if window is None:
                sys.exit("dos_frame_times: no DOSBox window")
            xdotool(xvfb.display, "mousemove", "--window", window, "20", "20")
            time.sleep(seconds)
            for _ in range(15):
                xdotool(xvfb.display, "key", "--delay", "50", "Escape")
                try:
                    proc.wait(timeout=2)
                    break
                except subprocess.TimeoutExpired:
                    pass
        finally:
            proc.kill()
            proc.wait()
            xvfb.stop()
        with open(os.path.join(drive, "TIMES.TXT"), "rb") as f:
            return f.read().decode("ascii", errors="replace")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def summary(text, cycles):
    line = next((l for l in text.splitlines() if l.startswith("frame times:")), None)
    if line is None:
        sys.exit("dos_frame_times: no figures in the program's output: %r" % text)
    words = line.replace(",", "").split()
    frames, work_most, work_sum = int(words[2]), int(words[6]), int(words[8])
    present_most, present_sum = int(words[11]), int(words[13])
    histogram = [int(w) for w in words[15:]]
    per_count = cycles * 1000.0 / TIMER_HZ  # emulated cycles a timer count

    def percentile(q):
        total, seen = sum(histogram), 0
        for step, count in enumerate(histogram):
            seen += count
            if seen >= q * total:
                return (step + 1) * STEP * per_count
        return len(histogram) * STEP * per_count

    return {"frames": frames, "mean": work_sum / frames * per_count,
            "p50": percentile(0.5), "p99": percentile(0.99), "most": work_most * per_count,
            "present": present_sum / frames * per_count, "present most": present_most * per_count}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="the measuring build's COPSTAR.EXE")
    parser.add_argument("--cycles", default="30000",
                        help="fixed cycle settings, comma-separated (one where every frame fits)")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    settings = [int(c) for c in args.cycles.split(",")]
    texts = {}
    threads = [threading.Thread(target=lambda c=c: texts.__setitem__(c, run(args.exe, c,
                                                                          args.seconds)))
               for c in settings]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print("emulated cycles of a frame's work (steps of %d timer counts for the medians)" % STEP)
    print("%8s %7s %9s %9s %9s %9s %9s %9s" % ("cycles", "frames", "mean", "p50", "p99", "most",
                                              "present", "refresh"))
    for cycles in settings:
        s = summary(texts[cycles], cycles)
        print("%8d %7d %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f" % (
            cycles, s["frames"], s["mean"], s["p50"], s["p99"], s["most"], s["present"],
            cycles * 1000 / REFRESH_HZ))
    print("a refresh at cycles=fixed 12000: %.0f cycles" % (12000 * 1000 / REFRESH_HZ))


if __name__ == "__main__":
    main()
