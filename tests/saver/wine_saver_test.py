#!/usr/bin/env python3
"""copperstar.scr under Wine, each case in an Xvfb of its own (the Windows suite's prefix):
/s covers the screen with the frames of the turn and ends on a move of the pointer (not on a
move of a pixel), a key or a click, with nothing on standard output, and a second /s while one
runs does not start another; /p HWND
draws the frames into a child of a window a small test program makes, at its size, and ends
when that window goes; /c opens the settings dialog, whose choices are written into
%APPDATA%\\copperstar\\copperstar.conf beside the lines that were there.

usage: wine_saver_test.py CASE SCR PREFIX EXPECT_TOOL
CASE: fullscreen | preview | settings
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "live"))
sys.path.insert(0, os.path.join(HERE, "..", "windows"))
from live_test import Expectation, Xlib, frame_mismatches  # noqa: E402
from wine_test import WineProgram, WineServer, ended  # noqa: E402
from xsession import Xvfb, check, fail, xdotool  # noqa: E402

SCREEN = (1024, 768)


def shows_frame(x11, window, expect, what, seconds=20):
    deadline = time.monotonic() + seconds
    while True:
        width, height, pixels = x11.screenshot(window)
        wrong = frame_mismatches(pixels, width, height, expect)
        if not wrong:
            return width, height
        check(time.monotonic() < deadline, "%s: the %dx%d window does not show the frame, e.g. %s"
              % (what, width, height, wrong[:3]))
        time.sleep(0.3)


def x11_root(x11):
    import ctypes
    x11.lib.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    return x11.lib.XDefaultRootWindow(x11.dpy)


def search(display, name, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = xdotool(display, "search", "--onlyvisible", "--name", name)
        if found:
            return int(found.split()[0])
        time.sleep(0.2)
    fail("no visible window named %r" % name)


def case_fullscreen(scr, prefix, expect, xvfb, x11, folder):
    xdotool(xvfb.display, "mousemove", "500", "400")
    saver = WineProgram(prefix, scr, ["/s"], folder, xvfb.display)
    window = search(xvfb.display, "^copperstar$")
    size = shows_frame(x11, window, expect, "/s")
    check(size == SCREEN, "/s: the window is %dx%d, not the screen's %dx%d" % (size + SCREEN))
    # A second /s while one runs ends at once, leaving the first.
    second_folder = os.path.join(folder, "second")
    os.mkdir(second_folder)
    second = WineProgram(prefix, scr, ["/s"], second_folder, xvfb.display)
    check(second.wait(30) is not None and second.returncode == 0,
          "a second /s did not end at once with status 0")
    check(saver.poll() is None, "the first /s ended with the second")
    # A move of a pixel or two is not the user's; one of many pixels is.
    xdotool(xvfb.display, "mousemove", "501", "401")
    time.sleep(3)
    check(saver.poll() is None and
          xdotool(xvfb.display, "search", "--onlyvisible", "--name", "^copperstar$"),
          "/s ended on a move of one pixel")
    xdotool(xvfb.display, "mousemove", "560", "460")
    out, _ = ended(saver, "a move of the pointer", seconds=15)
    check(out == b"", "/s wrote %r on standard output" % out[:200])
    # A key, and a click, end it too.
    for what, action in (("a key", ["key", "space"]), ("a click", ["click", "1"])):
        again = os.path.join(folder, what.replace(" ", "-"))
        os.mkdir(again)
        saver = WineProgram(prefix, scr, ["/s"], again, xvfb.display)
        window = search(xvfb.display, "^copperstar$")
        shows_frame(x11, window, expect, "/s for " + what)
        xdotool(xvfb.display, "windowfocus", "--sync", str(window))
        xdotool(xvfb.display, *action)
        out, _ = ended(saver, what, seconds=15)
        check(out == b"", "/s wrote %r on standard output after %s" % (out[:200], what))


def case_preview(scr, prefix, expect, xvfb, x11, folder):
    helper = os.path.join(folder, "preview_parent.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-o", helper,
                    os.path.join(HERE, "preview_parent.c"), "-lgdi32"], check=True, timeout=120)
    parent_folder = os.path.join(folder, "parent")
    os.mkdir(parent_folder)
    parent = WineProgram(prefix, helper, ["200", "150"], parent_folder, xvfb.display)
    deadline = time.monotonic() + 30
    handle = b""
    while not handle.endswith(b"\n"):
        check(time.monotonic() < deadline and parent.poll() is None, "the parent made no window")
        time.sleep(0.1)
        with open(parent.out_path, "rb") as f:
            handle = f.read()
    window = search(xvfb.display, "^preview parent$")
    saver = WineProgram(prefix, scr, ["/p", handle.decode().strip()], folder, xvfb.display)
    # What the screen shows over the parent's client area (under Wine the preview is a window
    # of its own kept over it: Wine shows no child window's drawing from another process).
    geometry = dict(line.split("=", 1) for line in
                    xdotool(xvfb.display, "getwindowgeometry", "--shell", str(window)).splitlines()
                    if "=" in line)
    x, y = int(geometry["X"]), int(geometry["Y"])
    deadline = time.monotonic() + 20
    while True:
        check(saver.poll() is None, "/p ended, status %s" % saver.returncode)
        width, height, pixels = x11.screenshot(x11_root(x11))
        wrong = frame_mismatches(lambda px, py: pixels(x + px, y + py), 200, 150, expect)
        if not wrong:
            break
        check(time.monotonic() < deadline, "/p: the parent's 200x150 client area does not show "
              "the frame, e.g. %s" % wrong[:3])
        time.sleep(0.3)
    parent.kill()
    out, _ = ended(saver, "the preview's window went", seconds=20)
    check(out == b"", "/p wrote %r on standard output" % out[:200])


def case_settings(scr, prefix, expect, xvfb, x11, folder):
    conf = os.path.join(prefix, "drive_c", "users", os.environ.get("USER", "root"), "AppData",
                        "Roaming", "copperstar", "copperstar.conf")
    if not os.path.isdir(os.path.dirname(os.path.dirname(conf))):
        conf = None
        for root, dirs, _ in os.walk(os.path.join(prefix, "drive_c", "users")):
            if root.endswith(os.path.join("AppData", "Roaming")):
                conf = os.path.join(root, "copperstar", "copperstar.conf")
                break
        check(conf, "no AppData\\Roaming in the prefix")
    os.makedirs(os.path.dirname(conf), exist_ok=True)
    with open(conf, "w") as f:
        f.write("# mine\nscale = 2\nscaling = integer\n")
    try:
        for args in (["/c"], []):
            dialog_proc = WineProgram(prefix, scr, args, folder, xvfb.display)
            dialog = search(xvfb.display, "^copperstar settings$")
            xdotool(xvfb.display, "windowfocus", "--sync", str(dialog))
            # Nearest pixel and square pixels by their keys, then OK.
            keys = ["alt+n", "alt+q", "Return"] if args else ["alt+s", "alt+q", "Return"]
            for key in keys:
                xdotool(xvfb.display, "key", key)
                time.sleep(0.3)
            ended(dialog_proc, "OK in the settings dialog")
            with open(conf) as f:
                text = f.read()
            want = ("# mine\nscale = 2\nscaling = nearest\nsquare-pixels = yes\n" if args else
                    "# mine\nscale = 2\nscaling = sharp\nsquare-pixels = no\n")
            check(text == want, "%s: the settings file holds %r, not %r" % (args, text, want))
    finally:
        os.remove(conf)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    case, scr, prefix, tool = sys.argv[1:]
    cases = {"fullscreen": case_fullscreen, "preview": case_preview, "settings": case_settings}
    check(case in cases, "unknown case " + case)
    expect = Expectation(tool)
    server = WineServer(prefix)
    xvfb = Xvfb(SCREEN)
    x11 = Xlib(xvfb.display)
    try:
        with tempfile.TemporaryDirectory() as folder:
            cases[case](scr, prefix, expect, xvfb, x11, folder)
    finally:
        x11.close()
        server.stop()
        xvfb.stop()
    print("ok: " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
