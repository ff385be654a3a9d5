"""The DOS program in DOSBox, in an Xvfb of its own, with a generated configuration that mounts a
temporary folder as drive C.

  dos_test.py screen BUILD_DOS CAPTURE EXPECT   the screen equals the capture tool's frames
  dos_test.py exit BUILD_DOS CAPTURE EXPECT     console text, exit status, what the system is
                                                given back (DOSCHECK.EXE before and after)
  dos_test.py memory BUILD_DOS CAPTURE EXPECT   too little memory for the blocks: nothing on
                                                standard output, status 1, the system given
                                                back as well

  dos_test.py keyboard BUILD_DOS CAPTURE EXPECT Shift held as the intro starts and let go while
                                                it runs: not left down in the BIOS flags

  dos_test.py display BUILD_DOS CAPTURE EXPECT  a Hercules card: the refusal on the screen,
                                                status 1
  dos_test.py switches BUILD_DOS CAPTURE EXPECT /? (usage, status 0), -bench (the frames a
                                                second after the closing text), an unknown
                                                switch (one line on standard error, status 2)

BUILD_DOS holds COPSTAR.EXE and DOSCHECK.EXE; CAPTURE is copperstar-capture; EXPECT is
copperstar-live-expect (for the closing text). Exit status 77 where DOSBox is not installed."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "live"))
from png_file import read_png  # noqa: E402
from xsession import Xvfb, check, die_with_test, fail, xdotool  # noqa: E402

WIDTH, HEIGHT = 320, 200
FRAME = WIDTH * HEIGHT
TICKS = 512
FIRST_FRAME_COLOUR = 2
BIOS_RATE = 1193180 / 65536  # ticks a second at the standard divisor

CONFIG = """[sdl]
fullscreen=false
output=surface
[dosbox]
machine={machine}
memsize=16
captures={captures}
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[dos]
xms=true
ems=true
umb=true
[autoexec]
mount c "{drive}"
c:
CALL {batch}
exit
"""


class Frames:
    """The capture tool's frames of all 512 ticks, to find the tick a DOS screen shows."""

    def __init__(self, capture, work):
        self.capture, self.work = capture, work
        movie = os.path.join(work, "movie.raw")
        subprocess.run([capture, "movie", "--raw", "--from", "0", "--ticks", str(TICKS),
                        "--step", "1", "-o", movie], check=True, timeout=120)
        with open(movie, "rb") as f:
            self.rgb = f.read()
        check(len(self.rgb) == TICKS * FRAME * 3, "the capture tool's movie has the wrong size")
        _, _, _, _, self.palette = read_png(self.frame_png(0))

    def frame_png(self, tick):
        path = os.path.join(self.work, "tick%d.png" % tick)
        subprocess.run([self.capture, "frame", "--tick", str(tick), "-o", path], check=True,
                       timeout=60)
        return path

    def ticks_showing(self, indices):
        """Every tick whose frame is the screen given as colour indices, compared by index."""
        colours = [self.palette[3 * i:3 * i + 3] for i in range(256)]
        as_rgb = b"".join(colours[v] for v in indices)
        candidates = [t for t in range(TICKS)
                      if self.rgb[t * FRAME * 3:(t + 1) * FRAME * 3] == as_rgb]
        exact = []
        for tick in candidates:
            width, height, _, pixels, _ = read_png(self.frame_png(tick))
            if (width, height) == (WIDTH, HEIGHT) and pixels == indices:
                exact.append(tick)
        return exact


class DosBox:
    """DOSBox running a batch file on drive C, in an Xvfb of its own."""

    def __init__(self, build_dos, batch, machine="svga_s3"):
        self.root = tempfile.mkdtemp(prefix="copperstar-dos-")
        self.drive = os.path.join(self.root, "c")
        self.captures = os.path.join(self.root, "captures")
        os.makedirs(self.drive)
        os.makedirs(self.captures)
        for name in ("COPSTAR.EXE", "DOSCHECK.EXE"):
            shutil.copy(os.path.join(build_dos, name), self.drive)
        with open(os.path.join(self.drive, "RUN.BAT"), "wb") as f:
            f.write("\r\n".join(batch).encode() + b"\r\n")
        config = os.path.join(self.root, "dosbox.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(captures=self.captures, drive=self.drive, batch="RUN.BAT",
                                  machine=machine))
        self.xvfb = Xvfb()
        # DOSBox keeps a configuration of its own in HOME: a temporary one here.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "HOME")}
        env.update(DISPLAY=self.xvfb.display, HOME=self.root, SDL_AUDIODRIVER="dummy")
        self.log = open(os.path.join(self.root, "dosbox.log"), "wb")
        self.proc = subprocess.Popen(["dosbox", "-conf", config, "-noconsole"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_test)
        self.window = self.find_window()

    def find_window(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            check(self.proc.poll() is None, "DOSBox ended at start: %s" % self.log_text())
            found = xdotool(self.xvfb.display, "search", "--onlyvisible", "--class", "dosbox")
            if found:
                window = found.split()[0]
                # Keys go where the pointer is: the display has no window manager.
                xdotool(self.xvfb.display, "mousemove", "--window", window, "20", "20")
                return window
            time.sleep(0.1)
        fail("no DOSBox window")

    def log_text(self):
        with open(os.path.join(self.root, "dosbox.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def key(self, *keys):
        xdotool(self.xvfb.display, "key", "--delay", "50", *keys)

    def screenshot(self):
        """DOSBox's own screenshot (Ctrl+F5): width, height and colour indices. The key is sent
        again while none appears: DOSBox takes no keys until its window is ready."""
        def taken():
            return set(n for n in os.listdir(self.captures) if n.endswith(".png"))
        known = taken()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.key("ctrl+F5")
            resend = time.monotonic() + 3
            while time.monotonic() < resend:
                check(self.proc.poll() is None, "DOSBox ended while a screenshot was awaited")
                new = taken() - known
                if new:
                    time.sleep(0.2)  # DOSBox writes the file in one go; let it be closed
                    width, height, colour, pixels, palette = read_png(
                        os.path.join(self.captures, new.pop()))
                    check(colour == 3, "DOSBox's screenshot is not paletted")
                    self.palette = palette
                    return width, height, pixels
                time.sleep(0.05)
        fail("DOSBox wrote no screenshot after Ctrl+F5")

    def intro_screen(self, timeout=40):
        """The first screenshot that shows the intro's mode and more than the first fill."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            width, height, pixels = self.screenshot()
            if (width, height) == (WIDTH, HEIGHT) and pixels != bytes([FIRST_FRAME_COLOUR]) * FRAME:
                return pixels
            time.sleep(0.2)
        fail("the intro's screen never appeared in DOSBox")

    def wait_end(self, timeout=60):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            fail("DOSBox did not end after the batch: the intro did not quit on ESC, or the "
                 "machine hung after it (the Bochs tests name a vector left changed)")

    def read(self, name):
        path = os.path.join(self.drive, name)
        check(os.path.exists(path), "the batch wrote no %s" % name)
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        self.xvfb.stop()
        shutil.rmtree(self.root, ignore_errors=True)


def case_screen(build_dos, capture, _expect):
    frames = Frames(capture, tempfile.mkdtemp(prefix="copperstar-frames-"))
    dosbox = DosBox(build_dos, ["COPSTAR"])
    try:
        first = dosbox.intro_screen()
        # The colours shown, every entry, are the merged palette (both images widen the
        # 6-bit values the same way).
        wrong = [i for i in range(256)
                 if dosbox.palette[3 * i:3 * i + 3] != frames.palette[3 * i:3 * i + 3]]
        check(len(dosbox.palette) == 768 and not wrong,
              "DOSBox shows colours other than the merged palette in %d entries, the first %s"
              % (len(wrong), wrong[:1]))
        ticks = frames.ticks_showing(first)
        check(len(ticks) == 1, "the DOS screen equals the frames of ticks %s, not of one tick"
              % ticks)
        print("first screen: the frame of tick %d" % ticks[0])
        deadline = time.monotonic() + 30
        while True:
            time.sleep(0.3)
            width, height, later = dosbox.screenshot()
            check((width, height) == (WIDTH, HEIGHT), "the intro left its mode by itself")
            if later != first:
                break
            check(time.monotonic() < deadline, "the DOS screen does not change")
        later_ticks = frames.ticks_showing(later)
        check(len(later_ticks) == 1, "the later DOS screen equals the frames of ticks %s"
              % later_ticks)
        check(later_ticks != ticks, "both screens show tick %d" % ticks[0])
        print("later screen: the frame of tick %d" % later_ticks[0])
        dosbox.key("Escape")
        dosbox.wait_end()
    finally:
        dosbox.close()
        shutil.rmtree(frames.work, ignore_errors=True)


STATUS_LINES = ["IF ERRORLEVEL 1 GOTO FAILED",
                "ECHO 0 > STATUS.TXT",
                "GOTO CHECK",
                ":FAILED",
                "ECHO 1 > STATUS.TXT",
                ":CHECK"]


def check_given_back(before, after):
    """What DOSCHECK.EXE saw before and after the intro: the same vectors, free memory and keys,
    and the timer at the standard rate. (The keyboard flags are the keyboard case's: here the
    screenshot key's Ctrl may be down while the first check reads them.)"""
    for key in ("VECTOR08", "VECTOR09", "LARGEST", "KEYS"):
        check(before[key] == after[key], "%s before the intro %s, after it %s"
              % (key, before[key], after[key]))
    for name, values in (("before", before), ("after", after)):
        ticks = int(values["END"][0]) - int(values["START"][0])
        seconds = int(values["END"][1]) - int(values["START"][1])
        rate = ticks / seconds
        check(0.65 * BIOS_RATE <= rate <= 1.3 * BIOS_RATE,
              "the timer %s the intro runs at %.1f ticks a second, not about %.1f"
              % (name, rate, BIOS_RATE))


def checked_run_results(dosbox):
    """After a batch of DOSCHECK, COPSTAR and DOSCHECK: the console output, the status and
    both checks."""
    dosbox.wait_end()
    return (dosbox.read("OUT.TXT"), dosbox.read("STATUS.TXT").strip(),
            read_check(dosbox.read("BEFORE.TXT"), "DOSCHECK before the intro"),
            read_check(dosbox.read("AFTER.TXT"), "DOSCHECK after the intro"))


def read_check(text, name):
    values = {}
    for line in text.decode("ascii", errors="replace").splitlines():
        parts = line.split()
        if parts:
            values[parts[0]] = parts[1:]
    for key in ("VECTOR08", "VECTOR09", "LARGEST", "KEYS", "FLAGS", "START", "END"):
        check(key in values, "%s printed no %s line: %r" % (name, key, text))
    return values


def case_exit(build_dos, _capture, expect):
    with tempfile.TemporaryDirectory(prefix="copperstar-expect-") as work:
        path = os.path.join(work, "expect.bin")
        subprocess.run([expect, path], check=True, timeout=120)
        with open(path, "rb") as f:
            carried = f.read()[768 + 2 * FRAME:]
    closing = carried[:carried.index(b"$")]
    batch = ["DOSCHECK HOOK", "DOSCHECK > BEFORE.TXT", "COPSTAR > OUT.TXT"] + STATUS_LINES + \
        ["DOSCHECK > AFTER.TXT"]
    dosbox = DosBox(build_dos, batch)
    try:
        dosbox.intro_screen()
        # Keys of the run go to the intro only; some seconds of it for the clocks.
        dosbox.key("a", "space", "Return")
        time.sleep(5)
        dosbox.key("Escape")
        out, status, before, after = checked_run_results(dosbox)
    finally:
        dosbox.close()

    check(out == closing, "the console output is not the closing text:\n%r\nexpected\n%r"
          % (out, closing))
    check(status == b"0", "COPSTAR ended with an ERRORLEVEL of 1 or more")
    check_given_back(before, after)
    check(after["KEYS"] == ["0"], "keys typed during the intro wait in the BIOS buffer")
    # From the first check's end to the second one's start the intro ran for most of the time:
    # the BIOS time of day went on at its own rate all the same (within the timer rate's
    # tolerance above: DOSBox's real-time clock is the host's), and a program hooked on INT 1Ch
    # saw every one of its ticks.
    gap_seconds = (int(after["START"][1]) - int(before["END"][1])) % 86400
    gap_ticks = int(after["START"][0]) - int(before["END"][0])
    gap_hooked = int(after["START"][2]) - int(before["END"][2])
    check(gap_seconds >= 5, "the intro ran for only %d s" % gap_seconds)
    expected = gap_seconds * BIOS_RATE
    check(0.65 * expected <= gap_ticks <= 1.3 * expected + 2,
          "the BIOS time of day advanced %d ticks over %d s with the intro, not about %.0f"
          % (gap_ticks, gap_seconds, expected))
    check(abs(gap_hooked - gap_ticks) <= 1,
          "the INT 1Ch hook saw %d ticks while the BIOS time of day advanced %d"
          % (gap_hooked, gap_ticks))
    print("closing text and status 0; vectors %s and %s, largest block %s paragraphs and the "
          "timer's rate as before; the time of day +%d ticks (about %.0f expected) and the INT "
          "1Ch hook +%d in the %d s with the intro"
          % (after["VECTOR08"][0], after["VECTOR09"][0], after["LARGEST"][0], gap_ticks,
             expected, gap_hooked, gap_seconds))


def case_memory(build_dos, _capture, _expect):
    # A resident DOSCHECK leaves 20,000 paragraphs: the program's own 12,800 and the back
    # buffer (4,480) fit, the step table (4,160) does not.
    batch = ["DOSCHECK LEAVE 20000", "DOSCHECK > BEFORE.TXT", "COPSTAR > OUT.TXT"] + \
        STATUS_LINES + ["DOSCHECK > AFTER.TXT"]
    dosbox = DosBox(build_dos, batch)
    try:
        out, status, before, after = checked_run_results(dosbox)
    finally:
        dosbox.close()
    # The line goes to standard error, which redirection leaves on the screen (its bytes are
    # checked in Bochs, where the DOS calls are logged).
    check(out == b"", "the program wrote %r to standard output" % out)
    check(status == b"1", "COPSTAR did not end with ERRORLEVEL 1 without memory")
    check_given_back(before, after)
    print("nothing on standard output and status 1; vectors, free memory and the timer as "
          "before")


def status_lines(name):
    """Batch lines that write the ERRORLEVEL (0, 1 or 2) of the command before to NAME."""
    return ["IF ERRORLEVEL 2 GOTO %s2" % name, "IF ERRORLEVEL 1 GOTO %s1" % name,
            "ECHO 0 > %s" % name, "GOTO %sE" % name,
            ":%s2" % name, "ECHO 2 > %s" % name, "GOTO %sE" % name,
            ":%s1" % name, "ECHO 1 > %s" % name, ":%sE" % name]


def case_switches(build_dos, _capture, expect):
    # /?, also typed right after the name ("COPSTAR/?", which DOS passes as the tail "/?"):
    # the usage on standard output, status 0, no intro; -bench in lower case: the intro, and after
    # the closing text its frames a second; an unknown switch: one line on standard error
    # (left on the screen), status 2, no intro.
    batch = ["COPSTAR /? > HELP.TXT"] + status_lines("HELP.ST") + \
        ["COPSTAR/? > HELPNS.TXT"] + status_lines("HELPNS.ST") + \
        ["COPSTAR -bench > BENCH.TXT"] + status_lines("BENCH.ST") + \
        ["CLS", "COPSTAR /BENCH /FAST > BAD.TXT"] + status_lines("BAD.ST") + \
        ["DOSCHECK SCREEN > SCREEN.TXT"]
    dosbox = DosBox(build_dos, batch)
    try:
        dosbox.intro_screen()
        time.sleep(3)
        dosbox.key("Escape")
        dosbox.wait_end()
        texts = {name: dosbox.read(name) for name in
                 ("HELP.TXT", "HELPNS.TXT", "BENCH.TXT", "BAD.TXT", "SCREEN.TXT")}
        statuses = {name: dosbox.read(name).strip() for name in
                    ("HELP.ST", "HELPNS.ST", "BENCH.ST", "BAD.ST")}
    finally:
        dosbox.close()
    help_text = texts["HELP.TXT"]
    check(help_text.startswith(b"COPSTAR [/BENCH]\r\n") and b"/?" in help_text,
          "COPSTAR /? printed %r" % help_text)
    check(texts["HELPNS.TXT"] == help_text, "COPSTAR/? printed %r" % texts["HELPNS.TXT"])
    check(statuses["HELP.ST"] == b"0" and statuses["HELPNS.ST"] == b"0",
          "the usage ended with status %s and %s, not 0"
          % (statuses["HELP.ST"], statuses["HELPNS.ST"]))
    bench = texts["BENCH.TXT"]
    lines = bench.split(b"\r\n")
    check(len(lines) >= 2 and lines[-1] == b"", "the benchmark's output is not whole lines: %r"
          % bench)
    last = lines[-2].decode("ascii", errors="replace")
    parts = last.split()
    check(statuses["BENCH.ST"] == b"0", "COPSTAR -bench ended with status %s"
          % statuses["BENCH.ST"])
    check(bench.startswith(b"\xfe ") and last.startswith("copperstar: ") and
          last.endswith(" frames a second"), "COPSTAR -bench printed no benchmark line after "
          "the closing text: %r" % bench)
    frames, waits, ticks, fps = int(parts[1]), int(parts[4]), int(parts[8]), float(parts[-4])
    check(frames >= 2 and waits == frames, "%d frames shown for %d retraces waited for"
          % (frames, waits))
    # The run's own figures agree with each other: frames over ticks at 70.0018 Hz.
    check(abs(fps - (frames - 1) * (1193180 / 17045) / ticks) <= 0.06,
          "%s: the frames a second do not follow from the frames and ticks" % last)
    check(texts["BAD.TXT"] == b"", "COPSTAR with an unknown switch wrote %r to standard output"
          % texts["BAD.TXT"])
    check(statuses["BAD.ST"] == b"2", "COPSTAR with an unknown switch ended with status %s, "
          "not 2" % statuses["BAD.ST"])
    screen = texts["SCREEN.TXT"].decode("ascii", errors="replace").splitlines()
    line = "SCREEN copperstar: unknown switch /FAST (COPSTAR /? lists the switches)"
    check(line in screen, "the unknown switch's line is not on the screen:\n%s"
          % "\n".join(screen))
    print("/? and COPSTAR/?: usage, status 0; -bench: %r, status 0; /FAST: %r, status 2"
          % (last, line[7:]))


def case_display(build_dos, _capture, _expect):
    # A Hercules card: no VGA, so the program refuses to start (its line stays on the text
    # screen) and ends with status 1 instead of waiting for a retrace that never comes.
    batch = ["COPSTAR > OUT.TXT"] + STATUS_LINES + ["DOSCHECK SCREEN > SCREEN.TXT"]
    dosbox = DosBox(build_dos, batch, machine="hercules")
    try:
        dosbox.wait_end()
        out, status = dosbox.read("OUT.TXT"), dosbox.read("STATUS.TXT").strip()
        screen = dosbox.read("SCREEN.TXT").decode("ascii", errors="replace").splitlines()
    finally:
        dosbox.close()
    line = "SCREEN copperstar: this program needs a colour VGA or MCGA display"
    check(line in screen, "the refusal is not on the Hercules screen:\n%s" % "\n".join(screen))
    check(out == b"", "the program wrote %r to standard output" % out)
    check(status == b"1", "COPSTAR did not end with ERRORLEVEL 1 on a Hercules card")
    print("Hercules: %r on the screen, status 1" % line[7:])


def case_keyboard(build_dos, _capture, _expect):
    # Left Shift pressed before the intro (the BIOS records it) and let go while it runs (the
    # intro takes the release): afterwards the BIOS flags must not hold it down.
    batch = ["DOSCHECK > BEFORE.TXT", "COPSTAR > OUT.TXT", "DOSCHECK > AFTER.TXT"]
    dosbox = DosBox(build_dos, batch)
    try:
        # DOSBox takes no keys until its window is ready: pressed anew a few times in the
        # first 1.5 s, then held. The first check reads the flags at its end, 3 s later.
        for _ in range(5):
            xdotool(dosbox.xvfb.display, "keyup", "Shift_L")
            xdotool(dosbox.xvfb.display, "keydown", "Shift_L")
            time.sleep(0.3)
        before_file = os.path.join(dosbox.drive, "BEFORE.TXT")
        deadline = time.monotonic() + 30
        while not os.path.exists(before_file) or os.path.getsize(before_file) == 0:
            check(time.monotonic() < deadline, "the first check did not end")
            time.sleep(0.1)
        dosbox.intro_screen()
        xdotool(dosbox.xvfb.display, "keyup", "Shift_L")
        time.sleep(0.5)
        dosbox.key("Escape")
        dosbox.wait_end()
        before = read_check(dosbox.read("BEFORE.TXT"), "DOSCHECK before the intro")
        after = read_check(dosbox.read("AFTER.TXT"), "DOSCHECK after the intro")
    finally:
        dosbox.close()
    check(int(before["FLAGS"][0], 16) & 0x02, "left Shift did not reach the BIOS before the "
          "intro (flags %s)" % before["FLAGS"][0])
    check(not int(after["FLAGS"][0], 16) & 0x02, "left Shift, let go during the intro, is still "
          "down in the BIOS flags (%s)" % after["FLAGS"][0])
    print("BIOS keyboard flags %s before the intro, %s after it"
          % (before["FLAGS"][0], after["FLAGS"][0]))


def main():
    cases = {"screen": case_screen, "exit": case_exit, "memory": case_memory,
             "keyboard": case_keyboard, "display": case_display, "switches": case_switches}
    if len(sys.argv) != 5 or sys.argv[1] not in cases:
        print(__doc__)
        sys.exit(2)
    if shutil.which("dosbox") is None:
        print("SKIP: DOSBox is not installed (Debian package dosbox)")
        sys.exit(77)
    case, build_dos, capture, expect = sys.argv[1:]
    cases[case](build_dos, capture, expect)
    print("PASS")


if __name__ == "__main__":
    main()
