#!/usr/bin/env python3
"""Live tests of the window: its first size fits the display, the options set it, a resize
beyond what can be shown is undone, and the ring is its icon.

usage: window_test.py PROGRAM EXPECT_TOOL
"""
import ctypes
import ctypes.util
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
    except SystemExit:
        # A window that went away under the test: say whether the program ended, and how.
        time.sleep(0.5)
        if proc.poll() is not None:
            print("%s: the program had ended, status %d, standard error: %s" %
                  (what, proc.returncode, proc.stderr.read().decode(errors="replace")[-2000:]))
        raise
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        x11.close()
        xvfb.stop()


def run_resize(program, expect, renderer):
    """A resize far beyond the display is undone to the display's size; the intro goes on. The
    window surface takes X's largest window; with OpenGL the resize stays within what Mesa's
    software rasterizer can hold (16384 a side), which fails on a larger drawable before any
    program has seen the resize's event."""
    xvfb = Xvfb((1024, 600))
    x11 = Xlib(xvfb.display)
    proc = start_program(program, xvfb.display, renderer)
    side = "8192" if renderer == "opengl" else "32767"
    try:
        window = find_window(xvfb.display, proc)
        xdotool(xvfb.display, "windowsize", str(window), side, side)
        time.sleep(0.2)
        wait_for_size(x11, window, (1024, 600),
                      "after a resize to %sx%s (%s)" % (side, side, renderer))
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


class RootWatch:
    """What the program asks of a window manager: the _NET_WM_STATE messages sent to the root
    window (the test's display has no window manager to carry them out)."""

    def __init__(self, x11):
        self.x11 = x11
        lib = x11.lib
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.XSelectInput(x11.dpy, lib.XDefaultRootWindow(x11.dpy), 1 << 19)  # SubstructureNotify
        lib.XSync(x11.dpy, 0)
        self.state = lib.XInternAtom(x11.dpy, b"_NET_WM_STATE", 0)
        self.fullscreen = lib.XInternAtom(x11.dpy, b"_NET_WM_STATE_FULLSCREEN", 0)

    def next_request(self, window, seconds=5):
        """1 (add) or 0 (remove) for the next fullscreen request about window; None if none."""
        event = Xlib.XClientMessageEvent()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self.x11.lib.XPending(self.x11.dpy):
                self.x11.lib.XNextEvent(self.x11.dpy, ctypes.byref(event))
                if (event.type == 33 and event.window == window and
                        event.message_type == self.state and event.data[1] == self.fullscreen):
                    return event.data[0]
            time.sleep(0.02)
        return None


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort),
                ("yhot", ctypes.c_ushort), ("cursor_serial", ctypes.c_ulong),
                ("pixels", ctypes.POINTER(ctypes.c_ulong)), ("atom", ctypes.c_ulong),
                ("name", ctypes.c_char_p)]


def pointer_shown(x11):
    """True when the cursor the server shows now (where the pointer is) has a visible pixel."""
    fixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
    fixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    image = fixes.XFixesGetCursorImage(x11.dpy).contents
    return any(image.pixels[i] >> 24 for i in range(image.width * image.height))


def wait_for_pointer(x11, shown, seconds, what):
    deadline = time.monotonic() + seconds
    while pointer_shown(x11) != shown:
        check(time.monotonic() < deadline, "the pointer is still %s %s" %
              ("hidden" if shown else "shown", what))
        time.sleep(0.05)


def run_pointer(program, expect):
    """In a window the pointer over the picture hides after a moment without motion and comes
    back when it moves; in fullscreen it stays hidden while it moves."""
    for args in ([], ["--fullscreen"]):
        xvfb = Xvfb((1024, 768))
        x11 = Xlib(xvfb.display)
        proc = start_program(program, xvfb.display, args=args)
        try:
            window = find_window(xvfb.display, proc)
            xdotool(xvfb.display, "mousemove", "--window", str(window), "200", "200")
            if not args:
                wait_for_pointer(x11, True, 1, "after moving onto the window")
                wait_for_pointer(x11, False, 4, "after 4 s without motion in a window")
                xdotool(xvfb.display, "mousemove_relative", "5", "5")
                wait_for_pointer(x11, True, 1, "after a motion in a window")
                wait_for_pointer(x11, False, 4, "4 s after that motion")
            else:
                wait_for_pointer(x11, False, 5, "in fullscreen")
                for step in range(10):
                    xdotool(xvfb.display, "mousemove", "--window", str(window),
                            str(100 + 20 * step), "200")
                    time.sleep(0.1)
                    check(not pointer_shown(x11), "the pointer shows in fullscreen")
            proc.send_signal(signal.SIGTERM)
            check_ended(proc, time.monotonic(), expect, "SIGTERM (%s)" % (args or "window"))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            x11.close()
            xvfb.stop()


def run_fullscreen_keys(program, expect):
    """Alt+Enter and Alt+Enter of the keypad ask for fullscreen and then for the window again."""
    xvfb = Xvfb()
    x11 = Xlib(xvfb.display)
    proc = start_program(program, xvfb.display)
    try:
        window = find_window(xvfb.display, proc)
        watch = RootWatch(x11)
        xdotool(xvfb.display, "windowfocus", "--sync", str(window))
        for key in ("alt+Return", "alt+KP_Enter"):
            for wanted in (1, 0):
                xdotool(xvfb.display, "key", key)
                got = watch.next_request(window)
                check(got == wanted, "%s: the window asked for fullscreen %r, not %r" %
                      (key, got, wanted))
        check(proc.poll() is None, "the program ended after Alt+Enter")
        proc.send_signal(signal.SIGTERM)
        check_ended(proc, time.monotonic(), expect, "SIGTERM after Alt+Enter")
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
    run_fullscreen_keys(program, expect)
    run_pointer(program, expect)
    print("ok: window")
    return 0


if __name__ == "__main__":
    sys.exit(main())
