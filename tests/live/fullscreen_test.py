#!/usr/bin/env python3
"""Live tests of fullscreen as the window really is: on a bare X server (no window manager, as a
kiosk session or a plain startx) and under a real window manager (openbox), --fullscreen and
Alt+Enter give a window that covers the screen with the whole picture in its centre, and
Alt+Enter gives the window back at its own size, in both drawing paths.

usage: fullscreen_test.py PROGRAM EXPECT_TOOL CASE     CASE: bare | openbox
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_test import Expectation, Xlib, check_ended, wait_for_frame  # noqa: E402
from xsession import Xvfb, check, die_with_test, fail, find_window, start_program  # noqa: E402
from xsession import xdotool  # noqa: E402

SCREEN = (1280, 1024)
WINDOW = (960, 720)


def start_window_manager(display):
    proc = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=die_with_test)
    deadline = time.monotonic() + 15
    while True:
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], timeout=10,
                              env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode()
        if "window id" in root:
            return proc
        if proc.poll() is not None or time.monotonic() > deadline:
            fail("openbox did not start")
        time.sleep(0.1)


def geometry(display, window):
    """The window's place on the screen and its size, as the X server has them."""
    out = subprocess.run(["xwininfo", "-id", str(window)], env=dict(os.environ, DISPLAY=display),
                         stdout=subprocess.PIPE, timeout=10).stdout.decode()
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def wait_for_geometry(display, window, wanted, what):
    deadline = time.monotonic() + 5
    while True:
        got = geometry(display, window)
        if (got[2], got[3]) == wanted[2:] and (wanted[0] is None or got[:2] == wanted[:2]):
            return
        if time.monotonic() > deadline:
            fail("%s: the window is %dx%d at %d,%d, not %dx%d" %
                 ((what, got[2], got[3], got[0], got[1]) + wanted[2:]))
        time.sleep(0.05)


def alt_enter(display, window):
    xdotool(display, "windowfocus", "--sync", str(window))
    xdotool(display, "key", "alt+Return")


def run(program, expect, case, renderer, first_fullscreen):
    what = "%s, %s renderer, %s" % (case, renderer or "the surface", "--fullscreen" if
                                    first_fullscreen else "Alt+Enter")
    xvfb = Xvfb(SCREEN)
    manager = start_window_manager(xvfb.display) if case == "openbox" else None
    x11 = Xlib(xvfb.display)
    proc = start_program(program, xvfb.display, renderer,
                         args=["--fullscreen"] if first_fullscreen else [])
    full = (0, 0) + SCREEN
    own = (None, None) + WINDOW
    try:
        window = find_window(xvfb.display, proc)
        steps = [full, own, full] if first_fullscreen else [own, full, own]
        for number, wanted in enumerate(steps):
            if number > 0:
                alt_enter(xvfb.display, window)
            step = "%s, step %d" % (what, number + 1)
            wait_for_geometry(xvfb.display, window, wanted, step)
            # The whole picture in the centre of what is shown, with black bars around it.
            wait_for_frame(x11, window, expect)
        check(proc.poll() is None, "%s: the program ended" % what)
        proc.send_signal(signal.SIGTERM)
        check_ended(proc, time.monotonic(), expect, "SIGTERM after " + what)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        x11.close()
        if manager is not None:
            manager.kill()
            manager.wait()
        xvfb.stop()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) != 4 or sys.argv[3] not in ("bare", "openbox"):
        print(__doc__)
        return 2
    program, tool, case = sys.argv[1:]
    expect = Expectation(tool)
    for renderer in (None, "opengl"):
        for first_fullscreen in (True, False):
            run(program, expect, case, renderer, first_fullscreen)
    print("ok: fullscreen " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
