"""The real program in an X display of its own: the Xvfb, the program's process, its window and
the keys sent to it. Shared by the live tests and by the scripts that measure the live program."""
import atexit
import contextlib
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = (1280, 1024)


def die_with_test():
    """In a child before it starts: the kernel kills it when the test process ends, however."""
    libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


class Xvfb:
    """An Xvfb of its own on a free display number (chosen by the server, -displayfd)."""

    def __init__(self, screen=SCREEN, more_screens=(), extra_args=()):
        read_end, write_end = os.pipe()
        screens = []
        for number, size in enumerate((screen,) + tuple(more_screens)):
            screens += ["-screen", str(number), "%dx%dx24" % size]
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end)] + screens + ["-nolisten", "tcp", "-noreset"] + list(extra_args),
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_test)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            if not ready:
                self.stop()
                fail("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                self.stop()
                fail("Xvfb ended before it named its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def xdotool(display, *args):
    result = subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
    return result.stdout.decode().strip()


# The program's settings folder in the tests: an empty one of their own, never the user's.
CONFIG_HOME = tempfile.mkdtemp(prefix="copperstar-config-")
atexit.register(shutil.rmtree, CONFIG_HOME, True)


def program_env(display, renderer=None, extra=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER",
                        "COPPERSTAR_REPORT", "LANG", "LANGUAGE") and not k.startswith("LC_")}
    env["XDG_CONFIG_HOME"] = CONFIG_HOME
    env["LC_ALL"] = "C.UTF-8"  # the closing text in UTF-8
    if display is not None:
        env["DISPLAY"] = display
    if renderer is not None:
        env["SDL_RENDER_DRIVER"] = renderer
    env.update(extra or {})
    return env


def start_program(program, display, renderer=None, extra_env=None, args=(), stdout=subprocess.PIPE,
                  cwd=None):
    return subprocess.Popen([program] + list(args), env=program_env(display, renderer, extra_env),
                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                            preexec_fn=die_with_test, cwd=cwd)


def quit_signals_caught(pid):
    """True once the process catches SIGINT, SIGTERM and SIGHUP (its SigCgt in /proc)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    caught = int(line.split()[1], 16)
                    return all(caught & (1 << (s - 1)) for s in
                               (signal.SIGINT, signal.SIGTERM, signal.SIGHUP))
    except OSError:
        pass
    return False


def wait_for_quit_signals(proc):
    deadline = time.monotonic() + 10
    while not quit_signals_caught(proc.pid):
        if proc.poll() is not None or time.monotonic() > deadline:
            fail("the program never took over its quit signals")
        time.sleep(0.005)


def find_window(display, proc):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            fail("the program ended (status %d) before its window appeared: %s" %
                 (proc.returncode, proc.stderr.read().decode(errors="replace")))
        found = xdotool(display, "search", "--onlyvisible", "--name", "^copperstar$")
        if found:
            return int(found.split()[0])
        time.sleep(0.1)
    fail("no visible window titled 'copperstar'")


def press_escape(display, window):
    xdotool(display, "windowfocus", "--sync", str(window))
    xdotool(display, "key", "Escape")


def read_report(path):
    """The program's report: one 'key value' pair a line."""
    values = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                values[parts[0]] = float(parts[1])
    return values


def process_cpu_seconds(pid):
    """utime + stime of a running process, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def process_memory_kib(pid, key):
    """A line of /proc/<pid>/status in KiB: VmRSS, VmHWM."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    fail("no %s for process %d" % (key, pid))


class ReportedRun:
    """The program in an Xvfb of its own, writing its report of the run at exit."""

    def __init__(self, xvfb, proc, window, report_path):
        self.xvfb = xvfb
        self.proc = proc
        self.window = window
        self.report_path = report_path

    def end_with_escape(self):
        """Presses ESC; checks the exit status; returns standard output and the report."""
        press_escape(self.xvfb.display, self.window)
        try:
            out, err = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            fail("the program did not end after ESC")
        check(self.proc.returncode == 0, "exit status %d after ESC (stderr: %s)" %
              (self.proc.returncode, err.decode(errors="replace")))
        check(os.path.exists(self.report_path), "the program wrote no report")
        return out, read_report(self.report_path)


@contextlib.contextmanager
def reported_run(program):
    """Starts program in its own Xvfb with COPPERSTAR_REPORT set, waits for its window, and
    always stops both afterwards."""
    check(os.access(program, os.X_OK), "no program at " + program)
    xvfb = Xvfb()
    proc = None
    try:
        with tempfile.TemporaryDirectory() as folder:
            report_path = os.path.join(folder, "report.txt")
            proc = start_program(program, xvfb.display,
                                 extra_env={"COPPERSTAR_REPORT": report_path})
            yield ReportedRun(xvfb, proc, find_window(xvfb.display, proc), report_path)
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        xvfb.stop()
