#!/usr/bin/env python3
"""The Windows program (make windows) under Wine, each case in an Xvfb of its own, in the test
suite's own Wine prefix (never the user's).

usage: wine_test.py CASE EXE PREFIX [LINUX_PROGRAM EXPECT_TOOL CAPTURE_TOOL]
CASE: prefix | image | zip | help | options | settings | frames-nearest | frames-integer | escape |
      close | sigint | session-end | fullscreen | explorer | screenshot
"""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "live"))
from live_test import Expectation, Xlib  # noqa: E402
from png_file import read_png  # noqa: E402
from xsession import Xvfb, check, die_with_test, fail, start_program, xdotool  # noqa: E402

# The DLLs of every Windows from 7 on that the program may import; anything else would have
# to be shipped beside it.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "dwmapi.dll",
               "winmm.dll", "shell32.dll", "ole32.dll", "advapi32.dll"}


def wine_env(prefix, display=None, extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")}
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    # No Mono or Gecko installer dialogs in a fresh prefix.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    if display is not None:
        env["DISPLAY"] = display
    env.update(extra or {})
    return env


class WineServer:
    """The prefix's Wine server for one case, started by the test with its output nowhere, so
    that no server or helper that Wine starts keeps the program's output files or pipes open;
    ended with everything of the prefix at the case's end (its desktop process belongs to this
    case's X display)."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.proc = subprocess.Popen(["wineserver", "-f", "-p"], env=wine_env(prefix),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, preexec_fn=die_with_test)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=wine_env(self.prefix), timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class WineProgram:
    """The program under Wine, its standard output and error going to files of the case."""

    def __init__(self, prefix, exe, args, folder, display=None, cwd=None, extra_env=None):
        self.out_path = os.path.join(folder, "stdout")
        self.err_path = os.path.join(folder, "stderr")
        self.err_read = 0
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(["wine", exe] + list(args),
                                         env=wine_env(prefix, display, extra_env),
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         cwd=cwd, preexec_fn=die_with_test)
        self.returncode = None

    def poll(self):
        self.returncode = self.proc.poll()
        return self.returncode

    def wait(self, seconds):
        """(standard output, standard error) once it has ended; None after `seconds`."""
        try:
            self.returncode = self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
        with open(self.out_path, "rb") as out, open(self.err_path, "rb") as err:
            return out.read(), err.read()

    def next_line(self, seconds=5):
        """The next line on standard error, or None after `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with open(self.err_path, "rb") as f:
                f.seek(self.err_read)
                rest = f.read()
            if b"\n" in rest:
                line = rest[:rest.index(b"\n")]
                self.err_read += len(line) + 1
                return line.decode(errors="replace").rstrip("\r")
            time.sleep(0.05)
        return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def run_wine(prefix, exe, args, folder, timeout=60):
    """(status, standard output, standard error) of a run that needs no display."""
    program = WineProgram(prefix, exe, args, folder)
    result = program.wait(timeout)
    if result is None:
        program.kill()
        fail("%s did not end" % args)
    return program.returncode, result[0], result[1]


def find_window(display, proc, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            with open(proc.err_path, "rb") as f:
                fail("the program ended (status %d) before its window appeared: %s" %
                     (proc.returncode, f.read().decode(errors="replace")))
        found = xdotool(display, "search", "--onlyvisible", "--name", "^copperstar$")
        if found:
            return int(found.split()[0])
        time.sleep(0.2)
    fail("no visible window titled 'copperstar'")


def press_escape(display, window, program, presses=3):
    """ESC to the program's window; pressed again if the program has after 5 s neither ended,
    nor closed its window, nor begun its closing text (under load Wine may take a key before it
    has made the window the focus, and pass it nowhere). Says so when it took more than one."""
    for n in range(1, presses + 1):
        xdotool(display, "windowfocus", "--sync", str(window))
        xdotool(display, "key", "Escape")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if (program.poll() is not None or os.path.getsize(program.out_path) > 0 or
                    not xdotool(display, "search", "--onlyvisible", "--name", "^copperstar$")):
                if n > 1:
                    print("note: ESC was pressed %d times" % n, file=sys.stderr)
                return
            time.sleep(0.1)


def ended(program, what, seconds=30, any_status=False):
    """The program's standard output and error once it has ended with status 0 (with
    any_status, whatever status it ended with)."""
    result = program.wait(seconds)
    if result is None:
        fail("the program did not end after " + what)
    out, err = result
    check(program.returncode == 0 or any_status,
          "exit status %d after %s (stderr: %s; standard output ends %r)" %
          (program.returncode, what, err.decode(errors="replace"), out[-80:]))
    return out, err


def linux_closing_text(program):
    """The Linux program's closing text as it writes it in a UTF-8 locale, after ESC."""
    xvfb = Xvfb()
    proc = start_program(program, xvfb.display)
    try:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            found = xdotool(xvfb.display, "search", "--onlyvisible", "--name", "^copperstar$")
            if found:
                break
            time.sleep(0.1)
        else:
            fail("the Linux program shows no window")
        window = found.split()[0]
        xdotool(xvfb.display, "windowfocus", "--sync", window)
        xdotool(xvfb.display, "key", "Escape")
        out, _ = proc.communicate(timeout=10)
        check(proc.returncode == 0, "the Linux program ended with status %d" % proc.returncode)
        return out
    finally:
        if proc.poll() is None:
            proc.kill()
        xvfb.stop()


class States:
    """The 512 timer states as the capture tool draws them: each frame's RGB bytes, hashed."""

    def __init__(self, capture):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "turn.rgb")
            subprocess.run([capture, "movie", "--raw", "--ticks", "512", "-o", path],
                           check=True, timeout=120)
            with open(path, "rb") as f:
                data = f.read()
        size = 320 * 200 * 3
        check(len(data) == 512 * size, "the capture tool wrote %d bytes" % len(data))
        self.hashes = {hashlib.sha256(data[i:i + size]).digest() for i in range(0, len(data), size)}


def picture_from_window(pixels, x0, y0, across, down):
    """The 320x200 RGB bytes of a picture drawn as across x down blocks from (x0, y0), and the
    first block that is not one colour (None when all are)."""
    out = bytearray()
    broken = None
    for y in range(200):
        for x in range(320):
            colour = pixels(x0 + x * across, y0 + y * down)
            if broken is None and pixels(x0 + x * across + across - 1,
                                         y0 + y * down + down - 1) != colour:
                broken = (x, y)
            out += bytes(colour)
    return bytes(out), broken


def check_frames(args, rect, count, xvfb, x11, proc, states):
    window = find_window(xvfb.display, proc)
    x0, y0, across, down = rect
    # The first frames are the start-up's colour fill: wait for the ring.
    deadline = time.monotonic() + 20
    seen = set()
    while len(seen) < count:
        width, height, pixels = x11.screenshot(window)
        picture, broken = picture_from_window(pixels, x0, y0, across, down)
        digest = hashlib.sha256(picture).digest()
        if digest in states.hashes:
            check(broken is None, "%s: the block of source pixel %s is not one colour" %
                  (" ".join(args), broken))
            seen.add(digest)
        elif seen:
            fail("%s: a frame read from the %dx%d window is none of the 512 states" %
                 (" ".join(args), width, height))
        check(time.monotonic() < deadline, "%s: no frame of the ring in the window" % " ".join(args))
    press_escape(xvfb.display, window, proc)
    ended(proc, "ESC")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    case, exe, prefix = sys.argv[1:4]
    tools = sys.argv[4:]

    if case == "prefix":
        # A fresh prefix of the suite's own, made once before the other cases.
        shutil.rmtree(prefix, ignore_errors=True)
        os.makedirs(os.path.dirname(prefix), exist_ok=True)
        server = WineServer(prefix)
        try:
            subprocess.run(["wineboot", "-i"], env=wine_env(prefix), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=240, check=True,
                           preexec_fn=die_with_test)
        finally:
            server.stop()
        check(os.path.isdir(os.path.join(prefix, "drive_c")), "wineboot made no drive C:")
        print("ok: prefix")
        return 0

    if case == "image":
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], stdout=subprocess.PIPE,
                              check=True, timeout=60).stdout.decode()
        check("file format pei-x86-64" in dump, "copperstar.exe is not a 64-bit program")
        dlls = [d.lower() for d in re.findall(r"DLL Name: (\S+)", dump)]
        check(dlls, "no import table found")
        foreign = [d for d in dlls if d not in SYSTEM_DLLS]
        check(not foreign, "copperstar.exe imports DLLs Windows does not have: %s" % foreign)
        with open(exe, "rb") as f:
            image = f.read()
        for needed in (b"PerMonitorV2", b"<activeCodePage", b">UTF-8<",
                       b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                       b"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                       "FileVersion".encode("utf-16-le")):
            check(needed in image, "copperstar.exe lacks %r in its resources" % needed)
        # No time stamp in the image, so that the same sources give the same bytes.
        check(re.search(r"Time/Date\s+Thu Jan  1 00:00:00 1970", dump),
              "copperstar.exe carries the time it was linked")
        check(re.search(r"Subsystem\s+00000003", dump), "copperstar.exe is not a console program")
        print("ok: image (%d bytes, imports %s)" % (len(image), ", ".join(dlls)))
        return 0

    if case == "zip":
        # The archive beside the program, packed again elsewhere: the same bytes, the four
        # files, text with CR LF lines that Notepad reads as written.
        built = os.path.dirname(exe)
        names = [n for n in os.listdir(built) if re.match(r"copperstar-.*-win64\.zip$", n)]
        check(len(names) == 1, "%s holds %s" % (built, names))
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        with tempfile.TemporaryDirectory() as folder:
            again = os.path.join(folder, names[0])
            subprocess.run(["cmake", "-DSOURCE_DIR=" + source, "-DBINARY_DIR=" + folder,
                            "-DPROGRAM=" + exe, "-DZIP=" + again, "-P",
                            os.path.join(source, "src", "windows", "make_zip.cmake")],
                           check=True, timeout=120)
            with open(again, "rb") as f, open(os.path.join(built, names[0]), "rb") as g:
                check(f.read() == g.read(), "packed again, %s has other bytes" % names[0])
            with zipfile.ZipFile(again) as archive:
                check(archive.namelist() ==
                      ["copperstar.exe", "copperstar.scr", "LICENSE.txt", "README.md", "README.txt"],
                      "the archive holds %s" % archive.namelist())
                with open(exe, "rb") as f:
                    check(archive.read("copperstar.exe") == f.read(), "another copperstar.exe")
                for name in ("LICENSE.txt", "README.md", "README.txt"):
                    text = archive.read(name)
                    check(text.count(b"\n") == text.count(b"\r\n") > 10,
                          name + " has lines without CR LF")
                    # Notepad takes text without a byte-order mark for the ANSI code page.
                    check(text.startswith(b"\xef\xbb\xbf") or text.isascii(),
                          name + " is neither ASCII nor UTF-8 with a byte-order mark")
                # The README for Windows users: nothing of Linux, its signals or X.
                text = archive.read("README.txt").decode("utf-8-sig")
                check("%APPDATA%\\copperstar\\copperstar.conf" in text,
                      "README.txt names no settings file")
                for word in ("Linux", "SIGINT", "SIGTERM", "SIGHUP", "nohup", "xdotool", "XDG_",
                             "DISPLAY", "~/", "/home", "/usr", "make ", "Wine", "X server"):
                    check(word not in text, "README.txt speaks of %r" % word)
        print("ok: zip")
        return 0

    server = WineServer(prefix)
    xvfb = None
    x11 = None
    proc = None
    try:
        with tempfile.TemporaryDirectory() as folder:
            if case == "help":
                status, out, err = run_wine(prefix, exe, ["--help"], folder)
                check(status == 0, "--help: status %d" % status)
                text = out.decode()
                check(text.startswith("Usage: copperstar [OPTION]..."), "--help says %r" % text[:60])
                check("%APPDATA%\\copperstar\\copperstar.conf" in text,
                      "--help names no settings file")
                check(err == b"", "--help wrote on standard error: %r" % err)
                status, out, _ = run_wine(prefix, exe, ["--version"], folder)
                check(status == 0 and out.startswith(b"copperstar "),
                      "--version: status %d, %r" % (status, out))
                print("ok: help")
                return 0
            if case == "options":
                for args, error in ((["--bogus"], "unknown option '--bogus'"),
                                    (["--scale", "9"],
                                     "--scale '9': give a whole number from 1 to 8"),
                                    (["--scaling"], "option '--scaling' needs a value"),
                                    (["extra"], "unexpected argument 'extra'")):
                    status, out, err = run_wine(prefix, exe, args, folder)
                    check(status == 2, "%s: status %d, not 2" % (args, status))
                    lines = err.decode().splitlines()
                    check(len(lines) == 2 and lines[0].startswith("copperstar: " + error) and
                          lines[1] == "Try 'copperstar --help' for more information.",
                          "%s: standard error says %r" % (args, lines))
                    check(out == b"", "%s: standard output %r" % (args, out))
                print("ok: options")
                return 0

            linux_program, expect_tool, capture = tools
            expect = Expectation(expect_tool)
            xvfb = Xvfb((1366, 768))
            x11 = Xlib(xvfb.display)
            if case == "settings":
                # One bad line among good ones: one warning naming the file and its line, and
                # the good lines still taken (the window at scale 1: 320x240).
                conf = os.path.join(folder, "copperstar.conf")
                with open(conf, "w") as f:
                    f.write("# settings\nscale = 1\nscaling = blurry\nsquare-pixels = no\n")
                proc = WineProgram(prefix, exe, ["--config", "copperstar.conf"], folder,
                                   xvfb.display, cwd=folder)
                line = proc.next_line(20)
                check(line == "copperstar: copperstar.conf:3: scaling 'blurry': give sharp, "
                              "integer or nearest", "the warning is %r" % line)
                window = find_window(xvfb.display, proc)
                check(x11.size(window) == (320, 240),
                      "the window is %dx%d, not the file's 320x240" % x11.size(window))
                press_escape(xvfb.display, window, proc)
                _, err = ended(proc, "ESC")
                check(err.count(b"\n") == 1, "more than one warning: %r" % err)
            elif case in ("frames-nearest", "frames-integer"):
                states = States(capture)
                if case == "frames-nearest":
                    # 640x400 with square pixels: every source pixel a 2x2 block.
                    args = ["--no-config", "--window", "640x400", "--square-pixels",
                            "--scaling", "nearest"]
                    rect = (0, 0, 2, 2)
                else:
                    # 960x720: 3x3 blocks, 960x600 between bars 60 rows high.
                    args = ["--no-config", "--window", "960x720", "--scaling", "integer"]
                    rect = (0, 60, 3, 3)
                proc = WineProgram(prefix, exe, args, folder, xvfb.display)
                check_frames(args, rect, 8, xvfb, x11, proc, states)
            elif case in ("escape", "close", "sigint", "session-end"):
                linux = linux_closing_text(linux_program)
                check(linux.decode("utf-8") == expect.closing,
                      "the Linux program's closing text is not the program's own")
                proc = WineProgram(prefix, exe, ["--no-config"], folder, xvfb.display)
                window = find_window(xvfb.display, proc)
                time.sleep(1)
                if case == "escape":
                    xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                    xdotool(xvfb.display, "key", "a", "Return", "space", "Up", "shift+x", "F10",
                            "alt")
                    time.sleep(0.5)
                    check(proc.poll() is None, "a key other than ESC ended the program")
                    press_escape(xvfb.display, window, proc)
                elif case == "close":
                    x11.close_window(window)
                elif case == "session-end":
                    # A log-off that another program cancels: the intro agrees, and goes on.
                    helper = os.path.join(folder, "cancelled_log_off.exe")
                    subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-o", helper,
                                    os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                 "cancelled_log_off.c")],
                                   check=True, timeout=120)
                    asked = os.path.join(folder, "helper")
                    os.mkdir(asked)
                    question = WineProgram(prefix, helper, [], asked, xvfb.display)
                    answer = question.wait(60)
                    check(answer is not None and question.returncode == 0 and
                          answer[0].strip() == b"agreed",
                          "the question of a log-off was answered %r" % (answer,))
                    # An intro that ended would have closed its window and written its
                    # closing text by now (Wine takes a moment more to end the process).
                    time.sleep(2)
                    check(xdotool(xvfb.display, "search", "--onlyvisible", "--name",
                                  "^copperstar$") and proc.poll() is None and
                          os.path.getsize(proc.out_path) == 0,
                          "a cancelled log-off ended the intro")
                    # Log-off as Wine makes it: WM_QUERYENDSESSION, then WM_ENDSESSION, after
                    # whose answer the process is ended.
                    subprocess.run(["wineboot", "--end-session"], env=wine_env(prefix, xvfb.display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   timeout=60)
                else:
                    proc.proc.send_signal(signal.SIGINT)
                # Once the program has answered the session's end, Windows (and Wine) may end
                # the process before it returns from its main routine: its status is then the
                # system's, but its shutdown, closing text included, came before the answer.
                out, err = ended(proc, case, any_status=case == "session-end")
                check(out == linux, "standard output after %s is not the Linux program's "
                                    "closing text:\n%r\nexpected:\n%r" % (case, out, linux))
                check(err == b"", "standard error after %s: %r" % (case, err))
            elif case == "fullscreen":
                # Alt+Enter: borderless over the whole screen, and back to the window it was.
                proc = WineProgram(prefix, exe, ["--no-config"], folder, xvfb.display)
                window = find_window(xvfb.display, proc)
                first = x11.size(window)
                for want in ((1366, 768), first):
                    xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                    xdotool(xvfb.display, "key", "alt+Return")
                    deadline = time.monotonic() + 10
                    while x11.size(window) != want:
                        check(time.monotonic() < deadline, "after Alt+Enter the window is "
                              "%dx%d, not %dx%d" % (x11.size(window) + want))
                        time.sleep(0.1)
                press_escape(xvfb.display, window, proc)
                out, _ = ended(proc, "ESC")
                check(out.decode("utf-8") == expect.closing, "the closing text after fullscreen")
            elif case == "explorer":
                # Started with a console of its own, as Explorer starts it: the console is let
                # go, and after ESC the window shows the closing text (light grey on black)
                # until a key.
                proc = WineProgram(prefix, "start", ["/wait", "/unix", exe, "--no-config"],
                                   folder, xvfb.display)
                window = find_window(xvfb.display, proc)
                time.sleep(1)
                xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                xdotool(xvfb.display, "key", "Escape")
                deadline = time.monotonic() + 10
                while True:
                    width, height, pixels = x11.screenshot(window)
                    colours = {pixels(x, y) for y in range(0, height, 2) for x in range(0, width, 2)}
                    if (0xAA, 0xAA, 0xAA) in colours and (0, 0, 0) in colours:
                        break
                    check(time.monotonic() < deadline,
                          "after ESC the window shows no text screen (%d colours)" % len(colours))
                    time.sleep(0.2)
                time.sleep(1)
                check(proc.poll() is None, "the program ended before a key on its text screen")
                xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                xdotool(xvfb.display, "key", "space")
                out, _ = ended(proc, "a key on the text screen", 20)
                check(out == b"", "standard output without a console: %r" % out)
            elif case == "screenshot":
                shots = os.path.join(folder, "shots")
                os.mkdir(shots)
                proc = WineProgram(prefix, exe, ["--no-config"], folder, xvfb.display, cwd=shots)
                window = find_window(xvfb.display, proc)
                saved = re.compile(
                    r"^copperstar: saved (copperstar-tick-(\d+)\.png) \(tick (\d+)\)$")
                found = []
                deadline = time.monotonic() + 30
                for key in ("F12", "ctrl+F5"):
                    while True:
                        check(time.monotonic() < deadline, "%s saved no screenshot" % key)
                        xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                        xdotool(xvfb.display, "key", key)
                        line = proc.next_line()
                        if line is None or "no frame of the ring" in line:
                            continue
                        match = saved.match(line)
                        check(match, "%s: standard error says %r" % (key, line))
                        check(match.group(2) == match.group(3), "name and tick differ: " + line)
                        found.append((match.group(1), int(match.group(3))))
                        break
                for name, tick in found:
                    expected = os.path.join(folder, "expected.png")
                    subprocess.run([capture, "frame", "--tick", str(tick), "-o", expected],
                                   check=True, timeout=60)
                    width, height, colour, pixels, palette = read_png(os.path.join(shots, name))
                    _, _, _, want_pixels, want_palette = read_png(expected)
                    check((width, height, colour) == (320, 200, 3),
                          "%s is %dx%d, colour type %d" % (name, width, height, colour))
                    check(palette == want_palette, "%s: the palette is not the capture tool's" % name)
                    check(pixels == want_pixels, "%s: the pixels are not the capture tool's frame "
                                                 "of tick %d" % (name, tick))
                    with open(os.path.join(shots, name), "rb") as f, open(expected, "rb") as g:
                        check(f.read() == g.read(),
                              "%s: not byte for byte the capture tool's frame of tick %d"
                              % (name, tick))
                press_escape(xvfb.display, window, proc)
                out, _ = ended(proc, "ESC")
                check(len(out.decode().splitlines()) == 11, "the closing text is not 11 lines")
            else:
                fail("unknown case " + case)
    finally:
        if proc is not None:
            proc.kill()
        if x11 is not None:
            x11.close()
        server.stop()
        if xvfb is not None:
            xvfb.stop()
    print("ok: " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
