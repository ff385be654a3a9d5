#!/usr/bin/env python3
"""Live tests of how the program ends: never lost, never doubled, never silent.

usage: ending_test.py PROGRAM EXPECT_TOOL CASE
CASE:
  timeout        `timeout --preserve-status 3 PROGRAM` (a SIGTERM to the program, then one to
                 its group) 20 times, a few at a time, each in its own Xvfb: status 0 and the
                 closing text every time
  signal-bursts  bursts of SIGINT, SIGTERM, SIGHUP and window closes at random moments from
                 start-up to exit
  key-flood      thousands of keys with an ESC, a SIGTERM or a window close among them
  terminal       SIGINT with standard output a terminal: the text starts on a fresh line
                 (after the ^C the terminal echoed); after ESC it does not
  write-failure  a closing text that cannot be written (a full device, a closed pipe, the
                 file-size limit): one line on standard error and status 1
  text-mode      with standard output blocked, the window is gone before the text is written
  display-lost   the X server killed, the program's connection killed (xdotool windowkill),
                 its window destroyed by another client (xdotool windowclose), in both drawing
                 paths, while it draws: the closing text, one line naming the loss, status 1
  charset        the closing text in the locale's character set: UTF-8 where it is UTF-8
                 (also a UTF-8 locale that is not installed), plain ASCII otherwise
  ignored        SIGHUP and SIGINT ignored when it starts (nohup, a shell's background job):
                 they stay ignored; SIGTERM still ends it in full
"""
import concurrent.futures
import ctypes
import ctypes.util
import os
import pty
import random
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_test import Expectation, Xlib, wait_for_frame  # noqa: E402
from xsession import (Xvfb, check, die_with_test, fail, find_window, program_env,  # noqa: E402
                      start_program, wait_for_quit_signals, xdotool)


class Failure(Exception):
    pass


def expect(condition, message):
    """check() for code that runs in a worker thread: raises instead of exiting."""
    if not condition:
        raise Failure(message)


def ending_problem(status, out, err, closing, what):
    """None when the run ended with status 0 and exactly the closing text."""
    if status != 0:
        return "%s: exit status %d (stderr: %s)" % (what, status, err.decode(errors="replace"))
    text = out.decode("utf-8", errors="replace")
    if text != closing:
        return "%s: standard output is not the closing text once: %r" % (what, text[:200])
    return None


def in_parallel(runs, jobs):
    """Runs every callable on `jobs` threads; fails with the first problem any reported."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        problems = [p for p in pool.map(lambda run: run(), runs) if p]
    check(not problems, "%d of %d runs failed:\n  %s" % (len(problems), len(runs),
                                                         "\n  ".join(problems[:5])))


def with_xvfb(body):
    xvfb = Xvfb()
    try:
        return body(xvfb)
    except Failure as problem:
        return str(problem)
    finally:
        xvfb.stop()


def communicate(proc, what, seconds=20):
    try:
        return proc.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise Failure("%s: the program did not end" % what)


def case_timeout(program, expect_tool):
    closing = Expectation(expect_tool).closing

    def one(index):
        def body(xvfb):
            proc = subprocess.Popen(["timeout", "--preserve-status", "3", program],
                                    env=program_env(xvfb.display), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True, preexec_fn=die_with_test)
            out, err = communicate(proc, "run %d" % index)
            return ending_problem(proc.returncode, out, err, closing, "run %d" % index)
        return lambda: with_xvfb(body)
    in_parallel([one(i) for i in range(20)], 7)


def send_close(x11, window):
    if window is not None:
        x11.close_window(window)


def case_signal_bursts(program, expect_tool, rng):
    closing = Expectation(expect_tool).closing

    def one(index, seed):
        rng = random.Random(seed)
        what = "run %d (seed %d)" % (index, seed)

        def body(xvfb):
            x11 = Xlib(xvfb.display)
            proc = start_program(program, xvfb.display)
            try:
                wait_for_quit_signals(proc)
                window = None
                # Half the runs start their bursts during start-up, half once the window shows.
                if index % 2 == 1:
                    window = find_window(xvfb.display, proc)
                time.sleep(rng.uniform(0, 1.0))
                # A first burst, then more while the program shuts down and after it has ended.
                for burst in range(3):
                    for _ in range(rng.randint(1, 6)):
                        event = rng.choice(["INT", "TERM", "HUP", "close"])
                        try:
                            if event == "close":
                                send_close(x11, window)
                            else:
                                proc.send_signal(getattr(signal, "SIG" + event))
                        except ProcessLookupError:
                            pass
                        time.sleep(rng.choice([0, 0, 0.0005, 0.002]))
                    time.sleep(rng.uniform(0, 0.05 if burst == 0 else 0.3))
                out, err = communicate(proc, what)
                return ending_problem(proc.returncode, out, err, closing, what)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                x11.close()
        return lambda: with_xvfb(body)
    in_parallel([one(i, rng.randrange(1 << 30)) for i in range(12)], 6)


class XTest:
    """Synthetic keys through the XTEST extension, as fast as the server takes them."""

    def __init__(self, x11):
        self.x11 = x11
        self.lib = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.lib.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                               ctypes.c_ulong]
        x11.lib.XStringToKeysym.restype = ctypes.c_ulong
        x11.lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

    def keycode(self, name):
        return self.x11.lib.XKeysymToKeycode(self.x11.dpy,
                                             self.x11.lib.XStringToKeysym(name.encode()))

    def tap(self, code):
        self.lib.XTestFakeKeyEvent(self.x11.dpy, code, 1, 0)
        self.lib.XTestFakeKeyEvent(self.x11.dpy, code, 0, 0)

    def flood(self, codes, count):
        for i in range(count):
            self.tap(codes[i % len(codes)])
            if i % 64 == 63:
                self.x11.lib.XFlush(self.x11.dpy)
        self.x11.lib.XFlush(self.x11.dpy)


def case_key_flood(program, expect_tool):
    expectation = Expectation(expect_tool)
    closing = expectation.closing

    def one(ending, round_number):
        what = "%s in a key flood (round %d)" % (ending, round_number)

        def body(xvfb):
            x11 = Xlib(xvfb.display)
            proc = start_program(program, xvfb.display)
            try:
                window = find_window(xvfb.display, proc)
                # An ESC before the frame loop is forgotten with the rest of start-up (the
                # window is shown while the mode is set): flood only once frames are drawn.
                wait_for_frame(x11, window, expectation, seconds=20)
                xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                keys = XTest(x11)
                letters = [keys.keycode(c) for c in "qwertyuiopasdfghjkl"]
                keys.flood(letters, 3000)
                if ending == "ESC":
                    keys.tap(keys.keycode("Escape"))
                elif ending == "SIGTERM":
                    proc.send_signal(signal.SIGTERM)
                else:
                    x11.close_window(window)
                try:
                    keys.flood(letters, 3000)
                except OSError:
                    pass
                out, err = communicate(proc, what)
                return ending_problem(proc.returncode, out, err, closing, what)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                x11.close()
        return lambda: with_xvfb(body)
    in_parallel([one(e, r) for r in range(2) for e in ("ESC", "SIGTERM", "close")], 6)


def read_all(fd, proc, seconds=20):
    data = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # EIO: the program has closed the terminal's other side
                chunk = b""
            if not chunk and proc.poll() is not None:
                return data
            data += chunk
        elif proc.poll() is not None:
            return data
    fail("the program did not end")


def case_terminal(program, expect_tool):
    expectation = Expectation(expect_tool)
    closing = expectation.closing.replace("\n", "\r\n").encode("utf-8")
    x11 = None
    xvfb = Xvfb()
    try:
        for ending, lead in (("SIGINT", b"\r\n"), ("ESC", b"")):
            leader, follower = pty.openpty()
            proc = start_program(program, xvfb.display, stdout=follower)
            os.close(follower)
            try:
                window = find_window(xvfb.display, proc)
                if ending == "SIGINT":
                    proc.send_signal(signal.SIGINT)
                else:
                    # An ESC during start-up is forgotten: press it once frames are drawn.
                    x11 = x11 or Xlib(xvfb.display)
                    wait_for_frame(x11, window, expectation, seconds=20)
                    xdotool(xvfb.display, "windowfocus", "--sync", str(window))
                    xdotool(xvfb.display, "key", "Escape")
                out = read_all(leader, proc)
                proc.wait(timeout=10)
                check(proc.returncode == 0, "%s: exit status %d" % (ending, proc.returncode))
                check(out == lead + closing,
                      "%s: the terminal shows %r, not %r" % (ending, out[:80],
                                                            (lead + closing)[:80]))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                os.close(leader)
    finally:
        if x11 is not None:
            x11.close()
        xvfb.stop()


def end_with_sigterm(proc, display):
    find_window(display, proc)
    proc.send_signal(signal.SIGTERM)
    try:
        _, err = proc.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        fail("the program did not end")
    return err.decode(errors="replace").splitlines()


def check_one_failure_line(what, proc, lines):
    check(proc.returncode == 1, "%s: exit status %d, not 1" % (what, proc.returncode))
    check(len(lines) == 1 and lines[0].startswith("copperstar: ") and
          "standard output" in lines[0],
          "%s: standard error is not one line about standard output: %r" % (what, lines))


def case_write_failure(program):
    xvfb = Xvfb()
    try:
        with tempfile.TemporaryDirectory() as folder:
            # Standard output a file that may not grow past 100 bytes.
            path = os.path.join(folder, "out.txt")
            with open(path, "wb") as out:
                def limit():
                    die_with_test()
                    resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
                proc = subprocess.Popen([program], env=program_env(xvfb.display),
                                        stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=subprocess.PIPE, preexec_fn=limit)
                check_one_failure_line("the file-size limit", proc,
                                       end_with_sigterm(proc, xvfb.display))
            # A pipe whose reader has gone.
            read_end, write_end = os.pipe()
            os.close(read_end)
            proc = start_program(program, xvfb.display, stdout=write_end)
            os.close(write_end)
            check_one_failure_line("a closed pipe", proc, end_with_sigterm(proc, xvfb.display))
        # A full device, as the shell opens it.
        proc = subprocess.Popen(["sh", "-c", 'exec "$0" >/dev/full', program],
                                env=program_env(xvfb.display), stdin=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, preexec_fn=die_with_test)
        check_one_failure_line("a full device", proc, end_with_sigterm(proc, xvfb.display))
        # Started with standard output closed (copperstar >&-): the intro runs, and its end says
        # that the closing text had nowhere to go, with status 1, as a GNU tool would.
        proc = subprocess.Popen(["sh", "-c", 'exec "$0" >&-', program],
                                env=program_env(xvfb.display), stdin=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, preexec_fn=die_with_test)
        lines = end_with_sigterm(proc, xvfb.display)
        check(proc.returncode == 1 and
              lines == ["copperstar: cannot write the closing text: standard output is closed"],
              "standard output closed: status %d, standard error %r" % (proc.returncode, lines))
    finally:
        xvfb.stop()


def case_text_mode(program, expect_tool):
    closing = Expectation(expect_tool).closing.encode("utf-8")
    xvfb = Xvfb()
    read_end, write_end = os.pipe()
    proc = None
    try:
        # Standard output a pipe already full: writing the closing text blocks.
        os.set_blocking(write_end, False)
        filler = 0
        try:
            while True:
                filler += os.write(write_end, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(write_end, True)
        proc = start_program(program, xvfb.display, stdout=write_end)
        os.close(write_end)
        window = find_window(xvfb.display, proc)
        proc.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + 10
        while xdotool(xvfb.display, "search", "--onlyvisible", "--name", "^copperstar$"):
            check(time.monotonic() < deadline,
                  "the window %d is still shown while the program waits to write" % window)
            time.sleep(0.05)
        check(proc.poll() is None, "the program ended though its output was blocked")
        data = b""
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            data += chunk
        proc.wait(timeout=10)
        check(proc.returncode == 0, "exit status %d" % proc.returncode)
        check(data[filler:] == closing, "the pipe got %r after the filler" % data[filler:][:80])
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(read_end)
        xvfb.stop()


LOSSES = [  # (how the display goes, what the one line on standard error says)
    ("kill-server", "lost the display: the connection to :"),
    ("windowkill", "lost the display: the connection to :"),
    ("windowclose", "lost the display: another program destroyed the window"),
]


def case_display_lost(program, expect_tool):
    expectation = Expectation(expect_tool)

    def one(how, said, renderer):
        what = "%s (%s)" % (how, renderer or "window surface")

        def body(xvfb):
            proc = start_program(program, xvfb.display, renderer)
            try:
                window = find_window(xvfb.display, proc)
                x11 = Xlib(xvfb.display)
                try:
                    wait_for_frame(x11, window, expectation, seconds=20)
                finally:
                    x11.close()
                time.sleep(random.uniform(0, 0.3))
                expect(proc.poll() is None, "%s: the program ended early" % what)
                if how == "kill-server":
                    xvfb.proc.kill()
                else:
                    xdotool(xvfb.display, how, str(window))
                out, err = communicate(proc, what)
                lines = err.decode(errors="replace").splitlines()
                expect(proc.returncode == 1, "%s: exit status %d, not 1 (stderr: %r)" %
                       (what, proc.returncode, lines))
                expect(out.decode("utf-8", errors="replace") == expectation.closing,
                       "%s: standard output is not the closing text: %r" % (what, out[:120]))
                expect(len(lines) == 1 and lines[0].startswith("copperstar: " + said),
                       "%s: standard error is not the one line %r: %r" % (what, said, lines))
                return None
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        return lambda: with_xvfb(body)
    in_parallel([one(how, said, renderer) for how, said in LOSSES
                 for renderer in (None, "software")], 3)


def case_charset(program, expect_tool):
    closing = Expectation(expect_tool).closing
    # The text's one character beyond ASCII is the bullet; its ASCII stand-in is '*'.
    check(set(c for c in closing if ord(c) > 0x7F) == {"\u25a0"},
          "the closing text holds other characters than the bullet beyond ASCII")
    utf8 = closing.encode("utf-8")
    ascii = closing.replace("\u25a0", "*").encode("ascii")
    cases = [({"LC_ALL": "C.UTF-8"}, utf8), ({"LC_ALL": "C"}, ascii),
             ({"LC_ALL": "POSIX"}, ascii), ({"LC_ALL": "", "LANG": "C.UTF-8"}, utf8),
             ({"LC_ALL": "", "LC_CTYPE": "C", "LANG": "C.UTF-8"}, ascii),
             ({"LC_ALL": "xx_YY.UTF-8"}, utf8), ({"LC_ALL": "xx_YY.ISO-8859-1"}, ascii)]

    def one(extra, wanted):
        what = " ".join("%s=%s" % kv for kv in extra.items())

        def body(xvfb):
            env = program_env(xvfb.display)
            env.update(extra)
            proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    preexec_fn=die_with_test)
            try:
                find_window(xvfb.display, proc)
                proc.send_signal(signal.SIGTERM)
                out, err = communicate(proc, what)
                expect(proc.returncode == 0 and out == wanted,
                       "%s: status %d, standard output %r" % (what, proc.returncode, out[:60]))
                return None
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        return lambda: with_xvfb(body)
    in_parallel([one(extra, wanted) for extra, wanted in cases], 3)


def signal_mask(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1], 16)
    return 0


def case_ignored(program, expect_tool):
    closing = Expectation(expect_tool).closing
    xvfb = Xvfb()
    proc = None
    try:
        def ignore():
            die_with_test()
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
        proc = subprocess.Popen([program], env=program_env(xvfb.display),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=ignore)
        window = find_window(xvfb.display, proc)
        bit = lambda s: 1 << (s - 1)  # noqa: E731
        ignored = signal_mask(proc.pid, "SigIgn")
        caught = signal_mask(proc.pid, "SigCgt")
        check(ignored & bit(signal.SIGHUP) and ignored & bit(signal.SIGINT),
              "SIGHUP and SIGINT are no longer ignored (SigIgn %x)" % ignored)
        check(caught & bit(signal.SIGTERM), "SIGTERM is not caught (SigCgt %x)" % caught)
        for s in (signal.SIGHUP, signal.SIGINT, signal.SIGHUP):
            proc.send_signal(s)
        time.sleep(0.5)
        check(proc.poll() is None, "an ignored SIGHUP or SIGINT ended the program")
        check(xdotool(xvfb.display, "search", "--onlyvisible", "--name", "^copperstar$"),
              "the window went away after an ignored signal (window %d)" % window)
        proc.send_signal(signal.SIGTERM)
        out, err = communicate(proc, "SIGTERM after ignored signals")
        problem = ending_problem(proc.returncode, out, err, closing, "SIGTERM")
        check(problem is None, str(problem))
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        xvfb.stop()


def main():
    # A test stopped from outside (a CTest timeout) still stops its Xvfb and program.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, tool, case = sys.argv[1:]
    seed = int(os.environ.get("COPPERSTAR_TEST_SEED", random.randrange(1 << 30)))
    if case == "timeout":
        case_timeout(program, tool)
    elif case == "signal-bursts":
        print("seed %d (COPPERSTAR_TEST_SEED repeats it)" % seed)
        case_signal_bursts(program, tool, random.Random(seed))
    elif case == "key-flood":
        case_key_flood(program, tool)
    elif case == "terminal":
        case_terminal(program, tool)
    elif case == "write-failure":
        case_write_failure(program)
    elif case == "text-mode":
        case_text_mode(program, tool)
    elif case == "display-lost":
        case_display_lost(program, tool)
    elif case == "charset":
        case_charset(program, tool)
    elif case == "ignored":
        case_ignored(program, tool)
    else:
        print(__doc__)
        return 2
    print("ok: " + case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
