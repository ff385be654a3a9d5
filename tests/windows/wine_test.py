#!/usr/bin/env python3
"""The Windows program (make windows) under Wine, each case in an Xvfb of its own, in the test
suite's own Wine prefix (never the user's).

usage: wine_test.py CASE EXE PREFIX [LINUX_PROGRAM EXPECT_TOOL CAPTURE_TOOL]
CASE: prefix | image | zip | help | options | command-line | settings | settings-windows |
      frames-nearest | frames-integer | escape | close | sigint | session-end | fullscreen |
      explorer | dialogs | screenshot | screenshot-explorer | dpi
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


def unlink_user_folders(prefix):
    """Wine links the prefix user's Pictures, Documents, ... to the Unix user's home: made
    folders of the prefix instead, so that nothing a test saves there leaves the prefix."""
    users = os.path.join(prefix, "drive_c", "users")
    for user in os.listdir(users):
        for name in os.listdir(os.path.join(users, user)):
            path = os.path.join(users, user, name)
            if os.path.islink(path):
                os.unlink(path)
                os.mkdir(path)


def boot_prefix(prefix):
    """A fresh prefix at prefix, its user folders its own. Its server is ended afterwards: the
    desktop it started has no display, and each case's server starts one on the case's."""
    server = WineServer(prefix)
    try:
        subprocess.run(["wineboot", "-i"], env=wine_env(prefix), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240, check=True,
                       preexec_fn=die_with_test)
    finally:
        server.stop()
    check(os.path.isdir(os.path.join(prefix, "drive_c")), "wineboot made no drive C:")
    unlink_user_folders(prefix)


def windows_path(path):
    """A Unix path as Wine's drive Z: shows it to the program."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def prefix_user_folder(prefix, name):
    """A folder of the prefix's one user (Pictures, ...), as a Unix path."""
    users = [u for u in os.listdir(os.path.join(prefix, "drive_c", "users")) if u != "Public"]
    check(len(users) == 1, "the prefix has the users %s" % users)
    return os.path.join(prefix, "drive_c", "users", users[0], name)


def icon_alpha(image, at):
    """The width and the alpha of every pixel of the PNG picture at image[at:] (8-bit RGBA,
    rows unfiltered, as the icon's painter writes them)."""
    import struct
    import zlib
    pos = at + 8
    data = b""
    width = colour = None
    while True:
        length, kind = struct.unpack(">I4s", image[pos:pos + 8])
        body = image[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, _, depth, colour = struct.unpack(">IIBB", body[:10])
            check(depth == 8 and colour == 6,
                  "an icon picture is not 8-bit RGBA (colour type %d)" % colour)
        elif kind == b"IDAT":
            data += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(data)
    row = 1 + 4 * width
    check(all(raw[y * row] == 0 for y in range(width)), "an icon picture's rows are filtered")
    return width, [raw[y * row + 1 + 4 * x + 3] for y in range(width) for x in range(width)]


def window_title(display, window):
    return xdotool(display, "getwindowname", str(window)).strip()


def visible_windows(display):
    """The visible top-level windows whose title starts with copperstar: (id, title, size)."""
    found = xdotool(display, "search", "--onlyvisible", "--name", "^copperstar")
    out = []
    for w in found.split():
        geometry = xdotool(display, "getwindowgeometry", w)
        size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        out.append((int(w), window_title(display, w),
                    (int(size.group(1)), int(size.group(2))) if size else None))
    return out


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
        boot_prefix(prefix)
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
                       b"Microsoft.Windows.Common-Controls", b'version="6.0.0.0"',
                       b"<longPathAware", b">true</longPathAware>",
                       b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                       b"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                       "FileVersion".encode("utf-16-le")):
            check(needed in image, "copperstar.exe lacks %r in its resources" % needed)
        # No time stamp in the image, so that the same sources give the same bytes.
        check(re.search(r"Time/Date\s+Thu Jan  1 00:00:00 1970", dump),
              "copperstar.exe carries the time it was linked")
        check(re.search(r"Subsystem\s+00000003", dump), "copperstar.exe is not a console program")
        # ASLR (high-entropy too) and DEP, and the stack protector's and the checked calls'
        # handlers (libssp, linked in: its words are in the image, and no DLL is added).
        for flag in ("HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"):
            check(flag in dump, "copperstar.exe is not marked " + flag)
        check(b"*** stack smashing detected ***" in image,
              "copperstar.exe carries no stack protector (-fstack-protector-strong)")
        check(b"*** buffer overflow detected ***" in image,
              "copperstar.exe carries no checked calls (_FORTIFY_SOURCE)")
        # The icon's pictures (PNG in the resources): RGBA, their corners clear (the field
        # around the ring) and their middle's ring opaque somewhere.
        icons = [m.start() for m in
                 re.finditer(re.escape(b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"), image)]
        check(len(icons) >= 7, "copperstar.exe holds %d PNG pictures, not the icon's 7" % len(icons))
        for at in icons:
            width, alpha = icon_alpha(image, at)
            check(alpha[0] == 0 and alpha[-1] == 0,
                  "the %dx%d icon's corners are not clear" % (width, width))
            check(max(alpha) == 255, "the %dx%d icon has no opaque pixel" % (width, width))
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
                # One folder, named as the archive, so that unpacking makes one folder.
                top = names[0][:-len("-win64.zip")] + "/"
                check(archive.namelist() == [top] + [top + n for n in
                      ("copperstar.exe", "copperstar.scr", "LICENSE.txt", "README.md",
                       "README.txt")],
                      "the archive holds %s" % archive.namelist())
                with open(exe, "rb") as f:
                    check(archive.read(top + "copperstar.exe") == f.read(),
                          "another copperstar.exe")
                for name in ("LICENSE.txt", "README.md", "README.txt"):
                    text = archive.read(top + name)
                    check(text.count(b"\n") == text.count(b"\r\n") > 10,
                          name + " has lines without CR LF")
                    # Notepad takes text without a byte-order mark for the ANSI code page.
                    check(text.startswith(b"\xef\xbb\xbf") or text.isascii(),
                          name + " is neither ASCII nor UTF-8 with a byte-order mark")
                # The README for Windows users: nothing of Linux, its signals or X.
                text = archive.read(top + "README.txt").decode("utf-8-sig")
                check("%APPDATA%\\copperstar\\copperstar.conf" in text,
                      "README.txt names no settings file")
                for word in ("Linux", "SIGINT", "SIGTERM", "SIGHUP", "nohup", "xdotool", "XDG_",
                             "DISPLAY", "~/", "/home", "/usr", "make ", "Wine", "X server"):
                    check(word not in text, "README.txt speaks of %r" % word)
        print("ok: zip")
        return 0

    if case == "dpi":
        # A display scaled to 150 % and 200 % (Wine's LogPixels, in a throw-away prefix of its
        # own): the default window the largest whole multiple of the picture for that scale
        # that fits (with square pixels 320x200: 1280x800 and 1920x1200, 960x600 at 100 %), its
        # frames still whole blocks of one colour.
        states = States(tools[2])
        with tempfile.TemporaryDirectory() as folder:
            scaled = os.path.join(folder, "prefix")
            boot_prefix(scaled)
            xvfb = Xvfb((2560, 1600))
            server = WineServer(scaled)
            x11 = None
            try:
                x11 = Xlib(xvfb.display)
                for dpi, size, blocks in ((144, (1280, 800), 4), (192, (1920, 1200), 6)):
                    subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                                    "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                                   env=wine_env(scaled, xvfb.display), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=60, check=True)
                    proc = WineProgram(scaled, exe, ["--no-config", "--square-pixels",
                                                     "--scaling", "nearest"], folder, xvfb.display)
                    try:
                        window = find_window(xvfb.display, proc)
                        check(x11.size(window) == size, "at %d DPI the window is %dx%d, not "
                              "%dx%d" % ((dpi,) + x11.size(window) + size))
                        check_frames(["%d DPI" % dpi], (0, 0, blocks, blocks), 4, xvfb, x11,
                                     proc, states)
                    finally:
                        proc.kill()
            finally:
                if x11 is not None:
                    x11.close()
                server.stop()
                xvfb.stop()
        print("ok: dpi")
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
                status, slash_out, _ = run_wine(prefix, exe, ["/?"], folder)
                check(status == 0 and slash_out == out, "/?: status %d, %r" % (status, slash_out[:60]))
                status, out, _ = run_wine(prefix, exe, ["--version"], folder)
                check(status == 0 and out.startswith(b"copperstar "),
                      "--version: status %d, %r" % (status, out))
                print("ok: help")
                return 0
            if case == "command-line":
                # The line as a shell hands it over: a trailing backslash before the closing
                # quote is the folder's; the rest as Windows programs split a line.
                helper = os.path.join(folder, "run_command_line.exe")
                subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-o", helper,
                                os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                             "run_command_line.c")], check=True, timeout=120)
                program = windows_path(exe)
                for line, shown in (('"C:\\My Shots\\"', "C:\\My Shots\\"),
                                    ('"C:\\My Shots\\\\"', "C:\\My Shots\\"),
                                    ('a\\\\\\"b', 'a\\"b'),
                                    ('"say ""hi"""', 'say "hi"'),
                                    ('"a b"c', "a bc")):
                    run = WineProgram(prefix, helper, [], folder, extra_env={
                        "COPPERSTAR_COMMAND_LINE": '"%s" --no-config %s' % (program, line)})
                    result = run.wait(60)
                    check(result is not None, "%s: did not end" % line)
                    err = result[1].decode("utf-8")
                    check(run.returncode == 2 and err.startswith(
                        "copperstar: unexpected argument '%s'" % shown),
                        "%s: status %s, standard error %r" % (line, run.returncode, err))
                print("ok: command-line")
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
            elif case == "settings-windows":
                # The file as Notepad saves it, in each of its encodings, named by its absolute
                # path: the warning names it as Windows writes it; a folder value with %NAME%
                # and ~\ expanded, checked at start.
                text = ("# Einstellungen \u00dc\nscale = 1\nbogus = 1\n"
                        "screenshot-dir = %COPPERSTAR_SHOTS%\\Bilder \u00dc \u65e5\u672c\n")
                shots = os.path.join(folder, "shots")
                os.mkdir(shots)
                for encoding, bom in (("utf-8", b""), ("utf-8", b"\xef\xbb\xbf"),
                                      ("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff")):
                    conf = os.path.join(folder, "Einstellungen \u00dc.conf")
                    with open(conf, "wb") as f:
                        f.write(bom + text.replace("\n", "\r\n").encode(encoding))
                    what = "%s%s" % (encoding, " with BOM" if bom else "")
                    proc = WineProgram(prefix, exe, ["--config", windows_path(conf)], folder,
                                       xvfb.display,
                                       extra_env={"COPPERSTAR_SHOTS": windows_path(shots)})
                    lines = [proc.next_line(20), proc.next_line(5)]
                    check(lines == ["copperstar: %s:3: unknown setting 'bogus'" % windows_path(conf),
                                    "copperstar: screenshot folder '%s\\Bilder \u00dc \u65e5\u672c': "
                                    "no such folder; F12 cannot save there" % windows_path(shots)],
                          "%s: the warnings are %r" % (what, lines))
                    window = find_window(xvfb.display, proc)
                    check(x11.size(window) == (320, 240),
                          "%s: the window is %dx%d, not the file's 320x240" %
                          ((what,) + x11.size(window)))
                    press_escape(xvfb.display, window, proc)
                    _, err = ended(proc, "ESC")
                    check(err.count(b"\n") == 2, "%s: more than two warnings: %r" % (what, err))
                # ~\ at the start of the value: the user's profile folder (which is there).
                with open(conf, "w") as f:
                    f.write("screenshot-dir = ~\\Pictures\n")
                proc = WineProgram(prefix, exe, ["--config", windows_path(conf)], folder,
                                   xvfb.display)
                window = find_window(xvfb.display, proc)
                press_escape(xvfb.display, window, proc)
                _, err = ended(proc, "ESC")
                check(err == b"", "~\\Pictures: %r" % err)
            elif case == "dialogs":
                # Without a console: the help in one dialog that fits the screen; two warnings
                # in one dialog, then the intro; an error in a dialog, status 2.
                conf = os.path.join(folder, "two.conf")
                with open(conf, "w") as f:
                    f.write("bogus = 1\nscaling = blurry\n")
                for args, status, then_intro in ((["--help"], 0, False),
                                                 (["/?"], 0, False),
                                                 (["--config", windows_path(conf)], 0, True),
                                                 (["--scale", "9"], 2, False)):
                    proc = WineProgram(prefix, "start", ["/wait", "/unix", exe] + args, folder,
                                       xvfb.display)
                    dialog = find_window(xvfb.display, proc)
                    width, height = x11.size(dialog)
                    check(200 <= width <= 1366 and 100 <= height <= 768 - 30,
                          "%s: the dialog is %dx%d on a 1366x768 screen" % (args, width, height))
                    if args[0] in ("--help", "/?"):
                        check(width >= 500, "%s: the help's dialog is %dx%d: too narrow for its "
                              "columns" % (args, width, height))
                    windows = visible_windows(xvfb.display)
                    check(len(windows) == 1, "%s: windows %s" % (args, windows))
                    xdotool(xvfb.display, "windowfocus", "--sync", str(dialog))
                    xdotool(xvfb.display, "key", "Return")
                    if then_intro:
                        deadline = time.monotonic() + 20
                        while True:
                            windows = visible_windows(xvfb.display)
                            if windows and windows[0][0] != dialog:
                                break
                            check(time.monotonic() < deadline, "%s: after the dialog %s" %
                                  (args, windows))
                            time.sleep(0.2)
                        check(len(windows) == 1 and x11.size(windows[0][0]) == (960, 720),
                              "%s: after the dialog, not the intro's window: %s" % (args, windows))
                        press_escape(xvfb.display, windows[0][0], proc)
                        deadline = time.monotonic() + 20
                        while proc.poll() is None:
                            xdotool(xvfb.display, "key", "space")  # the text screen's key
                            check(time.monotonic() < deadline, "%s: did not end" % args)
                            time.sleep(0.5)
                    out, err = ended(proc, "the dialog's OK", 20, any_status=True)
                    check(proc.returncode == status and out == b"" and err == b"",
                          "%s: status %d, %r, %r" % (args, proc.returncode, out, err))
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
            elif case == "screenshot-explorer":
                # Started as Explorer starts it: F12 saves into Pictures\copperstar, made then,
                # and says so in the window's title for two seconds; the picture is the frame.
                pictures = prefix_user_folder(prefix, "Pictures")
                check(os.path.isdir(pictures) and not os.path.islink(pictures),
                      "the prefix's Pictures is not a folder of its own")
                shots = os.path.join(pictures, "copperstar")
                shutil.rmtree(shots, ignore_errors=True)
                proc = WineProgram(prefix, "start", ["/wait", "/unix", exe, "--no-config"],
                                   folder, xvfb.display)
                window = find_window(xvfb.display, proc)
                time.sleep(1)
                saved = re.compile(r"^copperstar \u2013 saved C:\\users\\[^\\]+\\Pictures\\"
                                   r"copperstar\\(copperstar-tick-(\d+)\.png) \(tick (\d+)\)$")
                deadline = time.monotonic() + 30
                while True:
                    check(time.monotonic() < deadline, "F12 saved no screenshot")
                    xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                    xdotool(xvfb.display, "key", "F12")
                    time.sleep(0.3)
                    title = window_title(xvfb.display, window)
                    match = saved.match(title)
                    if match:
                        break
                    check("no frame of the ring" in title or title == "copperstar",
                          "after F12 the title is %r" % title)
                noted = time.monotonic()
                name, tick = match.group(1), int(match.group(3))
                check(os.listdir(shots) == [name], "Pictures\\copperstar holds %s" %
                      os.listdir(shots))
                expected = os.path.join(folder, "expected.png")
                subprocess.run([capture, "frame", "--tick", str(tick), "-o", expected],
                               check=True, timeout=60)
                with open(os.path.join(shots, name), "rb") as f, open(expected, "rb") as g:
                    check(f.read() == g.read(), "%s is not the frame of tick %d" % (name, tick))
                while window_title(xvfb.display, window) != "copperstar":
                    check(time.monotonic() - noted < 4, "the title's note stays: %r" %
                          window_title(xvfb.display, window))
                    time.sleep(0.1)
                check(time.monotonic() - noted > 1.2, "the title's note went at once")
                shutil.rmtree(shots, ignore_errors=True)
                press_escape(xvfb.display, window, proc)
                time.sleep(1)
                xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                xdotool(xvfb.display, "key", "space")
                ended(proc, "a key on the text screen", 20)
            elif case == "screenshot":
                shots = os.path.join(folder, "shots")
                os.mkdir(shots)
                proc = WineProgram(prefix, exe, ["--no-config", "--screenshot-dir", "."], folder,
                                   xvfb.display, cwd=shots)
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
