#!/usr/bin/env python3
"""Live tests of the settings the program keeps: its settings file (in an XDG folder of the
test's own), the command line over it, --config and --no-config, the screenshot folder, the
display it opens on, and where a window larger than its display goes.

usage: settings_test.py PROGRAM
"""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenshot_test import next_line, press  # noqa: E402
from xsession import Xvfb, check, fail, find_window, program_env, xdotool  # noqa: E402
from live_test import Xlib  # noqa: E402


def start(program, display, config_home, args=()):
    return subprocess.Popen([program] + list(args),
                            env=program_env(display, extra={"XDG_CONFIG_HOME": config_home}),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def end(proc, what):
    proc.send_signal(signal.SIGTERM)
    try:
        out, err = proc.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("%s: the program did not end" % what)
    check(proc.returncode == 0 and len(out.decode().splitlines()) == 11,
          "%s: status %d, %d lines of closing text" % (what, proc.returncode,
                                                        len(out.decode().splitlines())))
    return err.decode(errors="replace").splitlines()


def window_geometry(x11, window):
    attributes = (ctypes.c_int * 64)()
    check(x11.lib.XGetWindowAttributes(x11.dpy, window, attributes) != 0,
          "XGetWindowAttributes failed")
    return tuple(attributes[:4])


def run(program, display, config_home, args, what):
    """Starts the program; its window's (x, y, width, height), then its standard error."""
    proc = start(program, display, config_home, args)
    try:
        window = find_window(display, proc)
        x11 = Xlib(display)
        try:
            geometry = window_geometry(x11, window)
        finally:
            x11.close()
        return geometry, end(proc, what), proc, window
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def case_file(program):
    xvfb = Xvfb((1280, 1024))
    try:
        with tempfile.TemporaryDirectory() as home:
            conf = os.path.join(home, "copperstar", "copperstar.conf")
            shots = os.path.join(home, "shots")
            os.makedirs(os.path.dirname(conf))
            os.mkdir(shots)
            with open(conf, "w") as f:
                f.write("# kept between runs\nscale = 2\nscaling = blurry\n"
                        "screenshot-dir = %s\n" % shots)
            # The file's scale, one warning for its bad line, and F12 into its folder.
            proc = start(program, xvfb.display, home)
            try:
                window = find_window(xvfb.display, proc)
                x11 = Xlib(xvfb.display)
                check(x11.size(window) == (640, 480),
                      "with scale = 2 in the file the window is %dx%d" % x11.size(window))
                x11.close()
                line = next_line(proc)
                check(line == "copperstar: %s:3: scaling 'blurry': give sharp, integer or "
                      "nearest" % conf, "the bad line's warning is %r" % line)
                deadline = time.monotonic() + 15
                saved = None
                while saved is None and time.monotonic() < deadline:
                    press(xvfb.display, window, "F12")
                    line = next_line(proc)
                    if line and line.startswith("copperstar: saved "):
                        saved = line
                check(saved is not None and saved.startswith("copperstar: saved %s/copperstar-"
                                                            "tick-" % shots),
                      "F12 with screenshot-dir in the file: %r" % saved)
                check(len(os.listdir(shots)) == 1, "the screenshot folder holds %s" %
                      os.listdir(shots))
                check(end(proc, "the file's settings") == [], "more on standard error")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            # The command line wins; --no-config reads nothing; --config reads another file.
            other = os.path.join(home, "other.conf")
            with open(other, "w") as f:
                f.write("window = 700x300\n")
            for args, size, warnings in ((["--scale", "1"], (320, 240), 1),
                                         (["--no-config"], (960, 720), 0),
                                         (["--config", other], (700, 300), 0),
                                         (["--config", other, "--scale", "3"], (960, 720), 0)):
                what = " ".join(args)
                (_, _, w, h), err, _, _ = run(program, xvfb.display, home, args, what)
                check((w, h) == size, "%s: the window is %dx%d, not %dx%d" %
                      ((what, w, h) + size))
                check(len(err) == warnings, "%s: standard error says %r" % (what, err))
            # A file the command line names that is not there: one line, status 1, no window.
            missing = os.path.join(home, "missing.conf")
            proc = start(program, xvfb.display, home, ["--config", missing])
            out, err = proc.communicate(timeout=20)
            lines = err.decode().splitlines()
            check(proc.returncode == 1 and out == b"" and
                  lines == ["copperstar: cannot read %s: No such file or directory" % missing],
                  "--config of a missing file: status %d, %r" % (proc.returncode, lines))
    finally:
        xvfb.stop()


def case_special(program):
    """A settings file that is a FIFO, a socket or a character device (each the test's own, in
    its folder) is never opened for reading: one warning naming it and what it is, then the
    window, and SIGTERM ends the intro as ever. A FIFO once blocked the open for good."""
    import socket
    xvfb = Xvfb((1280, 1024))
    try:
        with tempfile.TemporaryDirectory() as home:
            folder = os.path.join(home, "copperstar")
            os.mkdir(folder)
            conf = os.path.join(folder, "copperstar.conf")
            kinds = [("a FIFO", lambda path: os.mkfifo(path))]

            def make_socket(path):
                server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                server.bind(path)
                server.listen(1)
                kinds_kept.append(server)
            kinds_kept = []
            kinds.append(("a socket", make_socket))
            if os.geteuid() == 0:  # a zero device of the test's own, as mknod makes one
                kinds.append(("a character device",
                              lambda path: os.mknod(path, 0o600 | 0o020000, os.makedev(1, 5))))
            else:
                print("note: not root, no character device of the test's own")
            for what, make in kinds:
                for args in ([], ["--config", conf]):
                    make(conf)
                    name = "%s as %s" % (what, "--config" if args else "the default file")
                    proc = start(program, xvfb.display, home, args)
                    try:
                        deadline = time.monotonic() + 20
                        window = None
                        while window is None and time.monotonic() < deadline:
                            if proc.poll() is not None:
                                fail("%s: the program ended (status %d): %s" %
                                     (name, proc.returncode,
                                      proc.stderr.read().decode(errors="replace")))
                            window = xdotool(xvfb.display, "search", "--onlyvisible", "--name",
                                             "^copperstar$") or None
                            time.sleep(0.1)
                        check(window is not None, "%s: no window within 20 s" % name)
                        err = end(proc, name)
                        check(err == ["copperstar: %s: %s, not a regular file: not read" %
                                      (conf, what)], "%s: standard error says %r" % (name, err))
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                            proc.wait()
                    os.unlink(conf)
            for server in kinds_kept:
                server.close()
    finally:
        xvfb.stop()


def case_display(program):
    # Two screens: --display 2 fits the window to the second (800x600: 640x480); a display
    # that is not there is one line, and the first (1280x1024: 960x720) is used.
    xvfb = Xvfb((1280, 1024), more_screens=[(800, 600)])
    try:
        with tempfile.TemporaryDirectory() as home:
            for args, size, said in ((["--display", "2"], (640, 480), []),
                                     (["--display", "1"], (960, 720), []),
                                     (["--display", "3"], (960, 720),
                                      ["copperstar: there is no display 3 (2 found): the "
                                       "window opens on the first"])):
                what = " ".join(args)
                (_, _, w, h), err, _, _ = run(program, xvfb.display, home, args, what)
                check((w, h) == size, "%s: the window is %dx%d, not %dx%d" %
                      ((what, w, h) + size))
                check(err == said, "%s: standard error says %r" % (what, err))
    finally:
        xvfb.stop()
    # A display smaller than the smallest window: the window starts at its corner.
    xvfb = Xvfb((320, 200))
    try:
        with tempfile.TemporaryDirectory() as home:
            geometry, _, _, _ = run(program, xvfb.display, home, [], "a 320x200 display")
            check(geometry == (0, 0, 320, 240),
                  "on a 320x200 display the window is at %d,%d, %dx%d" % geometry)
    finally:
        xvfb.stop()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, case = sys.argv[1:]
    {"file": case_file, "display": case_display, "special": case_special}[case](program)
    print("ok: settings " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
