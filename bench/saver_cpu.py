#!/usr/bin/env python3
"""Processor time of the screen saver beside the window: the program in an Xvfb of its own,
either in its own window (window), drawn onto the root window as XScreenSaver's full screen
(root), or into a 200x150 window another program made, as XScreenSaver's preview (preview).
After a second of start-up, its processor time over SECONDS is printed as a share of one core;
then SIGTERM ends it.

usage: saver_cpu.py --program PROGRAM --mode window|root|preview [--seconds S] [--screen WxH]
"""
import argparse
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "live"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "saver"))
from xsession import Xvfb, die_with_test, process_cpu_seconds, program_env  # noqa: E402
from xwindow import PlainWindow  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--mode", choices=("window", "root", "preview"), required=True)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--screen", default="1280x1024")
    args = parser.parse_args()
    screen = tuple(int(v) for v in args.screen.split("x"))
    xvfb = Xvfb(screen)
    window = None
    proc = None
    try:
        options = []
        if args.mode == "root":
            options = ["--root"]
        elif args.mode == "preview":
            window = PlainWindow(xvfb.display, 200, 150)
            options = ["--window-id", str(window.id)]
        proc = subprocess.Popen([args.program] + options, env=program_env(xvfb.display),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, preexec_fn=die_with_test)
        time.sleep(1)
        start = process_cpu_seconds(proc.pid)
        began = time.monotonic()
        time.sleep(args.seconds)
        used = process_cpu_seconds(proc.pid) - start
        elapsed = time.monotonic() - began
        print("%s %dx%d: %.1f%% of a core" % (args.mode, *screen, 100 * used / elapsed))
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
        if window is not None:
            window.close()
        xvfb.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
