#!/usr/bin/env python3
"""The desktop program's command line, run as a user would, without a display: --help and
--version on standard output (and status 1 when that write fails, a closed pipe too), one error line and status 2
for a bad option with nothing opened, and standard streams that were closed at start.

    program_test.py PROGRAM CASE     CASE: help | errors | write-failure | closed-streams
"""
import atexit
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

HINT = "Try 'copperstar --help' for more information.\n"
CONFIG_HOME = tempfile.mkdtemp(prefix="copperstar-config-")
atexit.register(shutil.rmtree, CONFIG_HOME, True)


def run(program, args, **kwargs):
    # No display at all: a program that went on to open its window would fail with status 1.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_VIDEODRIVER"] = "x11"
    env["XDG_CONFIG_HOME"] = CONFIG_HOME  # an empty settings folder, never the user's
    return subprocess.run([program] + args, env=env, capture_output=True, timeout=20, **kwargs)


def check(condition, message):
    if not condition:
        print("FAIL:", message)
        sys.exit(1)


def case_help(program):
    for args, first in ((["--help"], b"Usage: copperstar [OPTION]...\n"),
                        (["-h"], b"Usage: copperstar [OPTION]...\n"),
                        (["--version"], b"copperstar ")):
        r = run(program, args)
        check(r.returncode == 0, f"{args}: status {r.returncode}")
        check(r.stdout.startswith(first), f"{args}: stdout {r.stdout[:60]!r}")
        check(r.stderr == b"", f"{args}: stderr {r.stderr!r}")


def case_errors(program):
    cases = [
        (["--bogus"], "unknown option '--bogus'"),
        (["--window", "0x0"], "--window '0x0': give WIDTHxHEIGHT, from 320x200 to 16384x16384"),
        (["--scale", "9"], "--scale '9': give a whole number from 1 to 8"),
        (["stray"], "unexpected argument 'stray' (the program takes options only)"),
        (["--\x1b[2J"], "unknown option '--\\x1b[2J'"),
    ]
    for args, error in cases:
        r = run(program, args)
        check(r.returncode == 2, f"{args}: status {r.returncode}, stderr {r.stderr!r}")
        check(r.stdout == b"", f"{args}: stdout {r.stdout!r}")
        check(r.stderr.decode() == f"copperstar: {error}\n{HINT}", f"{args}: stderr {r.stderr!r}")


def case_write_failure(program):
    # Standard output to a file that may not grow (a file-size limit of 0, with SIGXFSZ
    # ignored so the write fails with EFBIG), as on a full disk.
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

    out_path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"copperstar-out-{os.getpid()}")
    try:
        for args in (["--help"], ["--version"]):
            with open(out_path, "wb") as out:
                r = subprocess.run([program] + args, stdout=out, stderr=subprocess.PIPE,
                                   timeout=20, preexec_fn=limit)
            check(r.returncode == 1, f"{args}: status {r.returncode} for a failed write")
            lines = r.stderr.decode().splitlines()
            check(len(lines) == 1 and lines[0].startswith("copperstar: cannot write"),
                  f"{args}: stderr {r.stderr!r}")
        # A pipe whose reader has gone (`copperstar --help | true`): the same one line and
        # status 1, not death by SIGPIPE, even where SIGPIPE was left at its default.
        def default_pipe_signal():
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        for args in (["--help"], ["--version"]):
            read_end, write_end = os.pipe()
            os.close(read_end)
            r = subprocess.run([program] + args, stdout=write_end, stderr=subprocess.PIPE,
                               timeout=20, preexec_fn=default_pipe_signal)
            os.close(write_end)
            check(r.returncode == 1, f"{args}: status {r.returncode} on a closed pipe")
            lines = r.stderr.decode().splitlines()
            check(len(lines) == 1 and lines[0].startswith("copperstar: cannot write") and
                  "Broken pipe" in lines[0], f"{args} on a closed pipe: stderr {r.stderr!r}")
    finally:
        os.unlink(out_path)


def case_closed_streams(program):
    # Each of the three closed, and all three: the program answers as usual and does not hang.
    # With standard output closed, --help and --version have nowhere to write: one line on
    # standard error (where it is open) and status 1, as the GNU tools do.
    for closed in ((0,), (1,), (2,), (0, 1, 2)):
        redirections = " ".join("0<&-" if fd == 0 else f"{fd}>&-" for fd in closed)
        answered = 1 if 1 in closed else 0
        for args, status in ((["--version"], answered), (["--help"], answered), (["--bogus"], 2)):
            r = subprocess.run(["sh", "-c", f'exec "$0" "$@" {redirections}', program] + args,
                               stdin=subprocess.PIPE if 0 not in closed else None,
                               capture_output=True, timeout=20)
            where = f"closed {closed}, {args}"
            check(r.returncode == status, f"{where}: status {r.returncode}, stderr {r.stderr!r}")
            if 1 in closed:
                check(r.stdout == b"", f"{where}: stdout {r.stdout!r}")
            elif status == 0:
                check(r.stdout != b"", f"{where}: nothing on standard output")
            if 1 in closed and 2 not in closed and status == 1:
                check(r.stderr.decode() == "copperstar: cannot write the %s: standard output "
                      "is closed\n" % ("help" if args == ["--help"] else "version"),
                      f"{where}: stderr {r.stderr!r}")


def main():
    program, case = sys.argv[1], sys.argv[2]
    {"help": case_help, "errors": case_errors, "write-failure": case_write_failure,
     "closed-streams": case_closed_streams}[case](program)
    print("ok:", case)


if __name__ == "__main__":
    main()
