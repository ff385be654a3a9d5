#!/usr/bin/env python3
"""Live tests of the built program in its own Xvfb: the window, its frame, the ways to end it.

usage: live_test.py PROGRAM EXPECT_TOOL CASE
CASE: escape | renderer | close | sigint | sigterm | no-display
("renderer" is "escape" with the window drawn through SDL's renderer, as on graphics hardware,
instead of the machine's own scaler that a virtual display gets.)
"""
import ctypes
import ctypes.util
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

from xsession import Xvfb, check, fail, find_window, start_program, xdotool

WINDOW = (960, 720)


class Xlib:
    """The few Xlib calls the tests need: a window's pixels and a window manager's close."""

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                    ("blue_mask", ctypes.c_ulong)]

    class XClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 24)]  # the rest of an XEvent

    def __init__(self, display):
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XGetImage.restype = ctypes.POINTER(Xlib.XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        # A request on a window that changes under it fails; note it instead of exiting.
        self.errors = 0
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

        def on_error(_display, _event):
            self.errors += 1
            return 0
        self.on_error = handler_type(on_error)
        lib.XSetErrorHandler(self.on_error)
        self.lib = lib
        self.dpy = lib.XOpenDisplay(display.encode())
        check(self.dpy, "cannot open " + display)

    def size(self, window):
        attributes = (ctypes.c_int * 64)()  # XWindowAttributes begins x, y, width, height
        check(self.lib.XGetWindowAttributes(self.dpy, window, attributes) != 0,
              "XGetWindowAttributes failed")
        return attributes[2], attributes[3]

    def screenshot(self, window):
        """The window's size and pixels, as a function (x, y) -> (r, g, b)."""
        for _ in range(20):
            width, height = self.size(window)
            errors = self.errors
            image = self.lib.XGetImage(self.dpy, window, 0, 0, width, height, 0xFFFFFFFF, 2)
            self.lib.XSync(self.dpy, 0)
            if image and self.errors == errors:
                return width, height, self.pixels(image.contents)
            time.sleep(0.05)
        fail("no screenshot of the window")

    @staticmethod
    def pixels(img):
        check(img.bits_per_pixel == 32 and img.red_mask == 0xFF0000 and
              img.blue_mask == 0xFF, "unexpected screen format")
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        stride = img.bytes_per_line

        def at(x, y):
            i = y * stride + 4 * x
            return (data[i + 2], data[i + 1], data[i])
        return at

    def close_window(self, window):
        """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
        event = Xlib.XClientMessageEvent()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        check(self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event)) != 0,
              "XSendEvent failed")
        self.lib.XFlush(self.dpy)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)


class Expectation:
    """The loaded palette, a frame, its steady pixels and the closing text, from the tool."""

    def __init__(self, tool):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "expect.bin")
            subprocess.run([tool, path], check=True, timeout=60)
            with open(path, "rb") as f:
                data = f.read()
        palette = data[:768]
        self.frame = data[768:768 + 64000]
        self.steady = data[768 + 64000:768 + 128000]
        text = data[768 + 128000:]
        check(text.endswith(b"$"), "closing text without its '$'")
        self.closing = text[:-1].decode("cp437").replace("\r\n", "\n")
        widen = [(v << 2) | (v >> 4) for v in (b & 0x3F for b in palette)]
        self.colours = [tuple(widen[3 * i:3 * i + 3]) for i in range(256)]
        # Pixels whose 3x3 neighbourhood is one colour in every frame: a smooth fit shows
        # them in exactly their palette colour.
        self.samples = []
        for y in range(1, 199):
            for x in range(1, 319):
                value = self.frame[y * 320 + x]
                if all(self.steady[(y + dy) * 320 + x + dx] and
                       self.frame[(y + dy) * 320 + x + dx] == value
                       for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                    self.samples.append((x, y, value))
        check(self.samples, "no steady pixels to sample")


def letterbox(width, height, aspect=(4, 3)):
    across, down = aspect
    if width * down >= height * across:
        w, h = height * across // down, height
    else:
        w, h = width, width * down // across
    return ((width - w) // 2, (height - h) // 2, w, h)


def frame_mismatches(pixels, width, height, expect, aspect=(4, 3)):
    """Sampled frame pixels that the window does not show in their colour, and bar pixels
    around the 4:3 (or 16:10) picture that are not black."""
    cx, cy, cw, ch = letterbox(width, height, aspect)
    wrong = []
    for x, y, value in expect.samples:
        wx = cx + (2 * x + 1) * cw // 640
        wy = cy + (2 * y + 1) * ch // 400
        if pixels(wx, wy) != expect.colours[value]:
            wrong.append("frame pixel (%d,%d) at window (%d,%d) shows %s, not colour %d %s" %
                         (x, y, wx, wy, pixels(wx, wy), value, expect.colours[value]))
    for wy in range(0, height, 37):
        for wx in list(range(0, cx)) + list(range(cx + cw, width)):
            if pixels(wx, wy) != (0, 0, 0):
                wrong.append("bar pixel (%d,%d) is %s" % (wx, wy, pixels(wx, wy)))
    return wrong


def wait_for_frame(x11, window, expect, aspect=(4, 3), seconds=3):
    """Takes screenshots until the window shows the frame (3 s at most)."""
    deadline = time.monotonic() + seconds
    while True:
        width, height, pixels = x11.screenshot(window)
        wrong = frame_mismatches(pixels, width, height, expect, aspect)
        if not wrong:
            return
        if time.monotonic() > deadline:
            fail("the %dx%d window does not show the frame (%d wrong pixels), e.g.\n  %s" %
                 (width, height, len(wrong), "\n  ".join(wrong[:5])))
        time.sleep(0.2)


def check_turning(x11, window):
    """The timer drives the animation: two screenshots 0.4 s apart differ."""
    width, height, before = x11.screenshot(window)
    time.sleep(0.4)
    _, _, after = x11.screenshot(window)
    check(any(before(x, y) != after(x, y) for y in range(0, height, 3) for x in range(0, width, 3)),
          "the picture did not change in 0.4 s: the ring does not turn")


def check_ended(proc, started, expect, what):
    """The program ends within a second, with status 0 and the closing text."""
    try:
        out, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        fail("the program did not end after " + what)
    elapsed = time.monotonic() - started
    check(elapsed <= 1.0, "the program took %.2f s to end after %s" % (elapsed, what))
    check(proc.returncode == 0, "exit status %d after %s (stderr: %s)" %
          (proc.returncode, what, err.decode(errors="replace")))
    text = out.decode("utf-8")
    check(text == expect.closing,
          "standard output is not the closing text:\n%r\nexpected:\n%r" % (text, expect.closing))
    lines = text.splitlines()
    check(len(lines) == 11 and lines[0].startswith("\u25a0 "),
          "the closing text has %d lines, the first %r" % (len(lines), lines[:1]))


def run_live(program, expect, case):
    xvfb = Xvfb()
    proc = None
    x11 = None
    try:
        x11 = Xlib(xvfb.display)
        proc = start_program(program, xvfb.display,
                             "software" if case == "renderer" else None)
        window = find_window(xvfb.display, proc)
        if case in ("escape", "renderer"):
            check(x11.size(window) == WINDOW,
                  "the window is %dx%d, not %dx%d" % (x11.size(window) + WINDOW))
            wait_for_frame(x11, window, expect)
            check_turning(x11, window)
            # A wider window keeps the 4:3 picture, centred between black bars (a screenshot
            # needs all of the window on the screen).
            xdotool(xvfb.display, "windowmove", "--sync", str(window), "0", "0")
            xdotool(xvfb.display, "windowsize", "--sync", str(window), "1200", "720")
            wait_for_frame(x11, window, expect)
            xdotool(xvfb.display, "windowfocus", "--sync", str(window))
            # Keys other than ESC do not end it.
            xdotool(xvfb.display, "key", "a", "Return", "space", "Up", "shift+x")
            time.sleep(0.3)
            check(proc.poll() is None, "a key other than ESC ended the program")
            xdotool(xvfb.display, "key", "Escape")
            check_ended(proc, time.monotonic(), expect, "an ESC press")
        elif case == "close":
            wait_for_frame(x11, window, expect)
            x11.close_window(window)
            check_ended(proc, time.monotonic(), expect, "the window was closed")
        else:
            wait_for_frame(x11, window, expect)
            proc.send_signal(signal.SIGINT if case == "sigint" else signal.SIGTERM)
            check_ended(proc, time.monotonic(), expect, case.upper())
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        if x11 is not None:
            x11.close()
        xvfb.stop()


def run_without_display(program):
    unused = None
    for _ in range(100):
        n = random.randint(500, 899)
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            unused = ":%d" % n
            break
    check(unused is not None, "no unused display number")
    # The line names the X connection's own cause: nothing listening on the local socket,
    # nothing on the TCP port (6000 + N on this machine's loopback).
    number = int(unused[1:])
    causes = {None: None,
              unused: "(connecting to /tmp/.X11-unix/X%d: No such file or directory)" % number,
              "127.0.0.1" + unused: "(connecting to 127.0.0.1 port %d: Connection refused)" %
                                    (6000 + number)}
    for display, cause in causes.items():
        proc = start_program(program, display)
        try:
            out, err = proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("the program did not end without a display (DISPLAY=%s)" % display)
        lines = err.decode(errors="replace").splitlines()
        what = "DISPLAY=%s" % display if display else "no DISPLAY"
        check(proc.returncode == 1, "%s: exit status %d, not 1" % (what, proc.returncode))
        check(out == b"", "%s: standard output is not empty: %r" % (what, out))
        check(len(lines) == 1 and lines[0].startswith("copperstar: "),
              "%s: standard error is not one line: %r" % (what, lines))
        check(cause is None or cause in lines[0], "%s: the line does not say %r: %r" %
              (what, cause, lines[0]))
    # An X server that asks for an authorisation the program does not have (XAUTHORITY an
    # empty file of the test's own): the line says the server refused the connection.
    with tempfile.TemporaryDirectory() as folder:
        cookies = os.path.join(folder, "server-cookies")
        subprocess.run(["xauth", "-q", "-f", cookies, "add", ":0", "MIT-MAGIC-COOKIE-1",
                        "%032x" % random.getrandbits(128)], check=True, timeout=10,
                       stderr=subprocess.DEVNULL)
        open(os.path.join(folder, "none"), "w").close()
        xvfb = Xvfb(extra_args=["-auth", cookies])
        try:
            proc = start_program(program, xvfb.display,
                                 extra_env={"XAUTHORITY": os.path.join(folder, "none")})
            out, err = proc.communicate(timeout=20)
            ours = [line for line in err.decode(errors="replace").splitlines()
                    if line.startswith("copperstar: ")]
            check(proc.returncode == 1 and len(ours) == 1 and
                  "the X server refused the connection" in ours[0],
                  "without the server's cookie: status %d, %r" % (proc.returncode, ours))
        finally:
            xvfb.stop()


def main():
    # A test stopped from outside (a CTest timeout) still stops its Xvfb and program.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, tool, case = sys.argv[1:]
    if case == "no-display":
        run_without_display(program)
    elif case in ("escape", "renderer", "close", "sigint", "sigterm"):
        run_live(program, Expectation(tool), case)
    else:
        print(__doc__)
        return 2
    print("ok: " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
