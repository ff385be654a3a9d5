#!/usr/bin/env python3
"""The program as an XScreenSaver hack under Xvfb: drawn into a window another program made
(--window-id), into XSCREENSAVER_WINDOW (--root with it set) and onto the root window (--root
alone), showing the frames of the turn at its size and following its resizes; ended by SIGTERM
and SIGINT, and by the window's destruction, with status 0 and nothing on standard output; an
id that names no window is one line and status 2.

Under XScreenSaver itself (case xscreensaver): the hack listed in a throw-away HOME's
~/.xscreensaver is started on xscreensaver-command -activate with --root and
XSCREENSAVER_WINDOW, shows the frame there, and ends on -deactivate. XScreenSaver launches no
hack for root, so as root it runs as the user nobody (setpriv), which needs nothing changed on
the system. The settings description (case xml): its options are the program's.

usage: x_saver_test.py PROGRAM EXPECT_TOOL CASE
CASE: window | environment | root | destroyed | bad-id | xscreensaver | xml
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "live"))
sys.path.insert(0, HERE)
from live_test import Expectation, Xlib, check_turning, frame_mismatches  # noqa: E402
from xsession import Xvfb, check, die_with_test, fail, program_env, xdotool  # noqa: E402
from xwindow import PlainWindow  # noqa: E402


def start_hack(program, display, args, extra_env=None):
    def prepare():
        die_with_test()
        signal.signal(signal.SIGINT, signal.SIG_DFL)  # a test's SIGINT reaches it
    env = program_env(display, extra=extra_env)
    env.pop("XSCREENSAVER_WINDOW", None)
    env.update(extra_env or {})
    return subprocess.Popen([program] + args, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=prepare)


def wait_for_frame(x11, window, expect, proc, what, seconds=5):
    """Screenshots of window until it shows the frame at its size."""
    deadline = time.monotonic() + seconds
    while True:
        if proc.poll() is not None:
            fail("%s: the program ended (status %d): %s" %
                 (what, proc.returncode, proc.stderr.read().decode(errors="replace")))
        width, height, pixels = x11.screenshot(window)
        wrong = frame_mismatches(pixels, width, height, expect)
        if not wrong:
            return width, height
        if time.monotonic() > deadline:
            fail("%s: the %dx%d window does not show the frame (%d wrong pixels), e.g.\n  %s" %
                 (what, width, height, len(wrong), "\n  ".join(wrong[:5])))
        time.sleep(0.2)


def ends_quietly(proc, what, seconds=5):
    try:
        out, err = proc.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        fail("%s: the program did not end" % what)
    check(proc.returncode == 0, "%s: status %d (stderr %r)" % (what, proc.returncode, err))
    check(out == b"", "%s: standard output %r" % (what, out[:200]))
    check(err == b"", "%s: standard error %r" % (what, err[:200]))


class Session:
    """An Xvfb with, where asked, a plain window of another program's, and the hack's process:
    all stopped when the case ends, however it ends."""

    def __init__(self, screen, window_size=None):
        self.xvfb = Xvfb(screen)
        self.x11 = Xlib(self.xvfb.display)
        self.window = PlainWindow(self.xvfb.display, *(window_size or (50, 50)))
        self.root = self.window.root
        if window_size is None:
            self.window.destroy()  # only the root's id was wanted
        self.proc = None

    def start(self, program, args, extra_env=None):
        self.proc = start_hack(program, self.xvfb.display, args, extra_env)
        return self.proc

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.x11.close()
        self.window.close()
        self.xvfb.stop()


def case_window(program, expect):
    """A 400x300 window of another program: the frame at nearest scaling, no keys taken, a
    resize followed, then SIGTERM."""
    with Session((1024, 768), (400, 300)) as x:
        proc = x.start(program, ["--window-id", hex(x.window.id), "--scaling", "nearest"])
        wait_for_frame(x.x11, x.window.id, expect, proc, "400x300")
        check_turning(x.x11, x.window.id)
        # ESC to the window is not the program's: XScreenSaver watches the keys itself.
        xdotool(x.xvfb.display, "windowfocus", "--sync", str(x.window.id))
        xdotool(x.xvfb.display, "key", "Escape")
        time.sleep(0.5)
        check(proc.poll() is None, "ESC in the screen saver's window ended the program")
        x.window.resize(700, 300)
        time.sleep(0.3)
        size = wait_for_frame(x.x11, x.window.id, expect, proc, "resized to 700x300")
        check(size == (700, 300), "the window is %dx%d after its resize" % size)
        proc.send_signal(signal.SIGTERM)
        ends_quietly(proc, "SIGTERM")


def case_environment(program, expect):
    """--root with XSCREENSAVER_WINDOW: that window, in decimal, not the root; then SIGINT."""
    with Session((1024, 768), (320, 240)) as x:
        proc = x.start(program, ["--root", "--scaling", "nearest"],
                       {"XSCREENSAVER_WINDOW": str(x.window.id)})
        wait_for_frame(x.x11, x.window.id, expect, proc, "XSCREENSAVER_WINDOW")
        width, height, pixels = x.x11.screenshot(x.root)
        check(frame_mismatches(pixels, width, height, expect),
              "the root window shows the frame, not XSCREENSAVER_WINDOW alone")
        proc.send_signal(signal.SIGINT)
        ends_quietly(proc, "SIGINT")


def case_root(program, expect):
    """--root alone: the root window, the whole screen, 4:3 within 1280x800's bars."""
    with Session((1280, 800)) as x:
        proc = x.start(program, ["-root"])
        size = wait_for_frame(x.x11, x.root, expect, proc, "root")
        check(size == (1280, 800), "the root is %dx%d" % size)
        proc.send_signal(signal.SIGTERM)
        ends_quietly(proc, "SIGTERM on the root")


def case_destroyed(program, expect):
    """The window destroyed under the program ends it, quietly, with status 0."""
    with Session((1024, 768), (200, 150)) as x:
        proc = x.start(program, ["--window-id", str(x.window.id)])
        wait_for_frame(x.x11, x.window.id, expect, proc, "200x150")
        x.window.destroy()
        ends_quietly(proc, "the window destroyed")


def case_bad_id(program, _expect):
    """An id that names no window, and one that is no id: one line, status 2, nothing opened."""
    xvfb = Xvfb((640, 480))
    try:
        for args, env, line in (
                (["--window-id", "0x3fffffe"], {}, "copperstar: no window 0x3fffffe on this display\n"),
                (["--window-id", "window"], {},
                 "copperstar: --window-id 'window': give a window's id, in decimal or as 0x "
                 "and hexadecimal digits\n"),
                (["--root"], {"XSCREENSAVER_WINDOW": "12345"},
                 "copperstar: no window 0x3039 on this display\n")):
            proc = start_hack(program, xvfb.display, args, env)
            out, err = proc.communicate(timeout=10)
            check(proc.returncode == 2, "%s: status %d" % (args, proc.returncode))
            check(out == b"", "%s: standard output %r" % (args, out))
            check(err.decode() == line, "%s: standard error %r" % (args, err))
    finally:
        xvfb.stop()


def hack_pids(program, display):
    """The processes running program with --root on display, and their XSCREENSAVER_WINDOW."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        # XScreenSaver names the screen too (":1.0" for ":1").
        on_display = {b"DISPLAY=" + display.encode(), b"DISPLAY=" + display.encode() + b".0"}
        if args[0] == program.encode() and b"--root" in args and on_display & set(environ):
            window = [e.split(b"=", 1)[1] for e in environ if e.startswith(b"XSCREENSAVER_WINDOW=")]
            found[int(entry)] = window[0].decode() if window else None
    return found


def case_xscreensaver(program, expect):
    if shutil.which("xscreensaver") is None or shutil.which("xscreensaver-command") is None:
        print("SKIP: XScreenSaver is not installed (Debian's xscreensaver package)")
        return
    program = os.path.realpath(program)
    become = []
    if os.geteuid() == 0:
        # XScreenSaver runs no hack as root: the user nobody runs it, which must reach the
        # program.
        if shutil.which("setpriv") is None:
            print("SKIP: running as root, and no setpriv to run XScreenSaver as another user")
            return
        become = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        probe = subprocess.run(become + [program, "--version"], capture_output=True, timeout=10)
        if probe.returncode != 0:
            print("SKIP: running as root, and the user nobody cannot run %s" % program)
            return
    xvfb = Xvfb((800, 600), extra_args=["-ac"])  # its own server: any local user may connect
    home = tempfile.mkdtemp(prefix="copperstar-xscreensaver-")
    os.chmod(home, 0o755)
    with open(os.path.join(home, ".xscreensaver"), "w") as f:
        f.write("mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\n"
                "unfade: False\ntimeout: 0:30:00\ncycle: 0:30:00\n"
                "programs: %s --root --scaling nearest \\n\n" % program)
    if become:
        for path in (home, os.path.join(home, ".xscreensaver")):
            os.chown(path, 65534, 65534)
    env = {"DISPLAY": xvfb.display, "HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "LC_ALL": "C.UTF-8"}
    saver = subprocess.Popen(become + ["xscreensaver", "-no-splash"], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, preexec_fn=die_with_test)
    x11 = Xlib(xvfb.display)
    try:
        deadline = time.monotonic() + 15
        hacks = {}
        while not hacks:
            check(time.monotonic() < deadline, "XScreenSaver started no copperstar on -activate")
            check(saver.poll() is None, "XScreenSaver ended, status %s" % saver.returncode)
            subprocess.run(become + ["xscreensaver-command", "-activate"], env=env,
                           capture_output=True, timeout=10)
            time.sleep(0.5)
            hacks = hack_pids(program, xvfb.display)
        (pid, window), = hacks.items()
        check(window is not None, "the hack has no XSCREENSAVER_WINDOW")
        window_id = int(window, 0)
        deadline = time.monotonic() + 10
        while True:
            width, height, pixels = x11.screenshot(window_id)
            if not frame_mismatches(pixels, width, height, expect):
                break
            check(time.monotonic() < deadline, "XScreenSaver's window %s does not show the frame"
                  % window)
            time.sleep(0.2)
        subprocess.run(become + ["xscreensaver-command", "-deactivate"], env=env,
                       capture_output=True, timeout=10)
        deadline = time.monotonic() + 10
        while os.path.exists("/proc/%d" % pid) and open("/proc/%d/stat" % pid).read().split(")")[1].split()[0] != "Z":
            check(time.monotonic() < deadline, "the hack did not end on -deactivate")
            time.sleep(0.1)
    finally:
        for pid in hack_pids(program, xvfb.display):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        saver.kill()
        saver.wait()
        x11.close()
        xvfb.stop()
        shutil.rmtree(home, True)


def case_xml(program, _expect):
    """The settings description: XScreenSaver's elements, starting the program with --root,
    and every argument it can add taken by the program."""
    path = os.path.join(HERE, "..", "..", "src", "saver", "copperstar.xml")
    root = ElementTree.parse(path).getroot()
    check(root.tag == "screensaver" and root.get("name") == "copperstar" and root.get("_label"),
          "the root element is %s %s" % (root.tag, root.attrib))
    commands = [c.get("arg") for c in root.iter("command")]
    check(commands == ["--root"], "the commands are %s" % commands)
    check((root.findtext("_description") or "").strip(), "no description")
    sets = []
    for element in root.iter():
        check(element.tag in ("screensaver", "command", "select", "option", "boolean",
                              "_description"), "an element XScreenSaver's dialog may not show: %s"
              % element.tag)
        for attribute in ("arg-set", "arg-unset"):
            if element.get(attribute):
                sets.append(element.get(attribute).split())
    scalings = [o.get("arg-set") for o in root.iter("option")]
    check(len(scalings) == 3 and scalings.count(None) == 1,
          "the scaling's options: %s (one default without an argument)" % scalings)
    check([b.get("arg-set") for b in root.iter("boolean")] == ["--square-pixels"],
          "the square pixels' switch")
    for args in sets:
        r = subprocess.run([program] + commands + args + ["--version"], capture_output=True,
                           env=program_env(None), timeout=10)
        check(r.returncode == 0 and r.stdout.startswith(b"copperstar "),
              "the program refuses %s: status %d, %r" % (args, r.returncode, r.stderr))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, tool, case = sys.argv[1:]
    cases = {"window": case_window, "environment": case_environment, "root": case_root,
             "destroyed": case_destroyed, "bad-id": case_bad_id, "xscreensaver": case_xscreensaver,
             "xml": case_xml}
    check(case in cases, "unknown case " + case)
    cases[case](program, None if case == "xml" else Expectation(tool))
    print("ok: " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
