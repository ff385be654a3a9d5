#!/usr/bin/env python3
"""Live test of the screenshot key: F12 and Ctrl+F5 write the frame being shown as the PNG that
`copperstar-capture frame --tick N` writes for the tick the program names, into the current
folder; a folder that cannot take it is one line and the intro goes on.

usage: screenshot_test.py PROGRAM CAPTURE_TOOL
"""
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Xvfb, check, fail, find_window, start_program, xdotool  # noqa: E402

SAVED = re.compile(r"^copperstar: saved (copperstar-tick-(\d+)(-\d+)?\.png) \(tick (\d+)\)$")


def next_line(proc, seconds=5):
    """The next line the program writes on standard error, or None after `seconds`."""
    line = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stderr], [], [], 0.05)
        if ready:
            byte = os.read(proc.stderr.fileno(), 1)
            if not byte:
                return None
            if byte == b"\n":
                return line.decode(errors="replace")
            line += byte
    return None


def press(display, window, key):
    xdotool(display, "windowfocus", "--sync", str(window))
    xdotool(display, "key", key)


def saved_shot(display, window, proc, key):
    """Presses key until the program says it saved a frame of the ring; (file, tick)."""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        press(display, window, key)
        line = next_line(proc)
        if line is None or "no frame of the ring" in line:
            continue
        match = SAVED.match(line)
        check(match, "%s: standard error says %r" % (key, line))
        check(match.group(2) == match.group(4), "the name and the tick differ: %r" % line)
        return match.group(1), int(match.group(4))
    fail("%s saved no screenshot" % key)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, capture = sys.argv[1:]
    xvfb = Xvfb()
    proc = None
    try:
        with tempfile.TemporaryDirectory() as folder:
            shots = os.path.join(folder, "shots")
            os.mkdir(shots)
            proc = start_program(program, xvfb.display, cwd=shots)
            window = find_window(xvfb.display, proc)
            names = set()
            for key in ("F12", "ctrl+F5", "F12"):
                name, tick = saved_shot(xvfb.display, window, proc, key)
                check(name not in names, "%s wrote %s a second time" % (key, name))
                names.add(name)
                expected = os.path.join(folder, "expected.png")
                subprocess.run([capture, "frame", "--tick", str(tick), "-o", expected],
                               check=True, timeout=60)
                with open(os.path.join(shots, name), "rb") as f, open(expected, "rb") as g:
                    check(f.read() == g.read(),
                          "%s (%s) is not the capture tool's frame of tick %d" % (name, key, tick))
            check(sorted(os.listdir(shots)) == sorted(names),
                  "the folder holds %s" % sorted(os.listdir(shots)))
            # A folder that has gone: one line, and the intro goes on to end as ever.
            for name in os.listdir(shots):
                os.unlink(os.path.join(shots, name))
            os.rmdir(shots)
            press(xvfb.display, window, "F12")
            line = next_line(proc)
            check(line is not None and line.startswith("copperstar: cannot save copperstar-tick-"),
                  "F12 in a folder that has gone: standard error says %r" % line)
            check(proc.poll() is None, "the program ended after a failed screenshot")
            press(xvfb.display, window, "Escape")
            out, err = proc.communicate(timeout=20)
            check(proc.returncode == 0, "exit status %d after ESC" % proc.returncode)
            check(len(out.decode().splitlines()) == 11, "the closing text is not eleven lines")
            check(err == b"", "more on standard error: %r" % err)
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        xvfb.stop()
    print("ok: screenshot")
    return 0


if __name__ == "__main__":
    sys.exit(main())
