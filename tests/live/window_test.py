#!/usr/bin/env python3
"""Live tests of the window: its first size fits the display, the options set it, a resize
beyond what can be shown is undone, and the ring is its icon.

usage: window_test.py PROGRAM EXPECT_TOOL
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_test import Expectation, Xlib, check_ended, wait_for_frame  # noqa: E402
from xsession import Xvfb, check, fail, find_window, start_program, xdotool  # noqa: E402

# (screen, options, renderer, first window, a line on standard error, aspect)
CASES = [
    ((1366, 768), [], None, (960, 720), False, (4, 3)),
    ((1024, 600), [], None, (640, 480), False, (4, 3)),
    ((1366, 768), ["--scale", "5"], None, (960, 720), True, (4, 3)),
    ((1280, 1024), ["--scale", "2"], "software", (640, 480), False, (4, 3)),
    ((1280, 1024), ["--window", "700x300"], None, (700, 300), False, (4, 3)),
    ((1366, 768), ["--window", "3000x1000"], None, (1366, 455), True, (4, 3)),
    ((1280, 1024), ["--square-pixels"], None, (960, 600), False, (16, 10)),
    ((1280, 1024), ["--square-pixels", "--scale", "2"], "software", (640, 400), False,
     (16, 10)),
]


def wait_for_size(x11, window, size, what):
    deadline = time.monotonic() + 5
    while x11.size(window) != size:
        check(time.monotonic() < deadline, "%s: the window is %dx%d, not %dx%d" %
              ((what,) + x11.size(window) + size))
        time.sleep(0.05)


def run_case(program, expect, screen, options, renderer, first, warns, aspect):
    what = "%dx%d screen, %s" % (screen + (" ".join(options) or "no options",))
    xvfb = Xvfb(screen)
    x11 = Xlib(xvfb.display)
    proc = start_program(program, xvfb.display, renderer, args=options)
    try:
        window = find_window(xvfb.display, proc)
        check(x11.size(window) == first, "%s: the window opened at %dx%d, not %dx%d" %
              ((what,) + x11.size(window) + first))
        wait_for_frame(x11, window, expect, aspect)
        icon = subprocess.run(["xprop", "-id", str(window), "_NET_WM_ICON"],
                              env=dict(os.environ, DISPLAY=xvfb.display), timeout=10,
                              stdout=subprocess.PIPE).stdout.decode(errors="replace")
        check("Icon (64 x 64)" in icon, "%s: the window has no 64x64 icon" % what)
        xdotool(xvfb.display, "windowfocus", "--sync", str(window))
        xdotool(xvfb.display, "key", "Escape")
        out, err = proc.communicate(timeout=20)
        check(proc.returncode == 0 and out.decode() == expect.closing,
              "%s: status %d after ESC, standard output %r" % (what, proc.returncode, out[:80]))
        lines = err.decode(errors="replace").splitlines()
        check(len(lines) == (1 if warns else 0) and
              all(line.startswith("copperstar: a window of ") for line in lines),
              "%s: standard error says %r" % (what, lines))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        x11.close()
        xvfb.stop()


def run_resize(program, expect, renderer):
    """A resize to X's largest window is undone to the display's size; the intro goes on."""
    xvfb = Xvfb((1024, 600))
    x11 = Xlib(xvfb.display)
    proc = start_program(program, xvfb.display, renderer)
    try:
        window = find_window(xvfb.display, proc)
        xdotool(xvfb.display, "windowsize", str(window), "32767", "32767")
        time.sleep(0.2)
        wait_for_size(x11, window, (1024, 600), "after a resize to 32767x32767 (%s)" % renderer)
        check(proc.poll() is None, "the program ended after the resize (%s)" % renderer)
        xdotool(xvfb.display, "windowmove", "--sync", str(window), "0", "0")
        wait_for_frame(x11, window, expect)  # a screenshot needs all of the window on screen
        proc.send_signal(signal.SIGTERM)
        check_ended(proc, time.monotonic(), expect, "SIGTERM after the resize")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        x11.close()
        xvfb.stop()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, tool = sys.argv[1:]
    expect = Expectation(tool)
    for case in CASES:
        run_case(program, expect, *case)
    for renderer in ("opengl", None):
        run_resize(program, expect, renderer)
    print("ok: window")
    return 0


if __name__ == "__main__":
    sys.exit(main())
