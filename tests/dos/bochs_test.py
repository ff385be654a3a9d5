"""The DOS program in the Bochs emulator, whose processor checks segment limits and faults as a
real one does, booted from a floppy of our own (tests/dos/bochs/boot.S) that loads the program
and supplies its few DOS services, leaving 64 KB segment limits after each call and at each
tick of the real-time clock (8 Hz, at any point of the program).

  bochs_test.py run BUILD_DOS CAPTURE       the intro to its closing text: frames and colour
                                            table against the capture tool, the blocks freed
                                            before the end, the vectors and keyboard flags,
                                            IRQ4 and IRQ5 passed on to the previous handler
  bochs_test.py memory BUILD_DOS CAPTURE    no room for the back buffer: one line on standard
                                            error, none on standard output, status 1
  bochs_test.py flat BUILD_DOS CAPTURE      builds without flat real mode, or with it set up
                                            only once, fault: so the machine checks limits
  bochs_test.py display BUILD_DOS CAPTURE   other displays than a colour VGA or MCGA: one line
                                            on standard error, status 1, nothing changed
  bochs_test.py break BUILD_DOS CAPTURE     Ctrl+C waiting and critical errors at every DOS
                                            output call: DOS never ends the program
  bochs_test.py retrace BUILD_DOS CAPTURE   a retrace bit that never changes: the waits give
                                            up, the intro runs to its end
  bochs_test.py fault BUILD_DOS CAPTURE     a fault no limit cures: the machine given back,
                                            one line on standard error, status 1
  bochs_test.py refusal BUILD_DOS CAPTURE   builds that take the processor for one older
                                            than a 386, or in virtual-8086 mode: their lines
                                            on standard error, status 1, no other DOS call

BUILD_DOS holds COPSTAR.EXE and test/ (make dos-test-files). Exit status 77 where Bochs is not
installed."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dos_test import BIOS_RATE, FRAME, Frames, check, fail  # noqa: E402
from xsession import Xvfb  # noqa: E402

FLOPPY_BYTES = 1474560
MEMORY_TOP_AT = 0x1F0  # the loader's configuration words: top of DOS memory, in paragraphs,
DISPLAY_AT = 0x1F2     # the answer to the display combination call,
BREAK_AT = 0x1F4       # Ctrl+C waiting (1) and critical errors (2) at DOS 09h and 40h
PREFIX_SEGMENT = 0x1000
ESC = 0x1B
PALETTE_BYTES = 768

CONFIG = """megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
floppya: 1_44={floppy}, status=inserted
boot: floppy
display_library: x
cpu: model=bx_generic, ips=20000000, reset_on_triple_fault=0
clock: sync=none, time0=946681200
port_e9_hack: enabled=1
log: {log}
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
mouse: enabled=0
com1: enabled=1, mode=null
parport1: enabled=0
parport2: enabled=1, file={printer}
speaker: enabled=0
sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy
"""


def run_bochs(build_dos, program, memory_top=None, display=0, breaks=0):
    """Boots the floppy with program behind the loader; the loader's report as a list of
    events: (letter, bytes) for events, ("text", bytes) for standard output."""
    with tempfile.TemporaryDirectory(prefix="copperstar-bochs-") as work:
        with open(os.path.join(build_dos, "test", "bochs-boot.bin"), "rb") as f:
            loader = bytearray(f.read())
        if memory_top is not None:
            loader[MEMORY_TOP_AT:MEMORY_TOP_AT + 2] = memory_top.to_bytes(2, "little")
        loader[DISPLAY_AT:DISPLAY_AT + 2] = display.to_bytes(2, "little")
        loader[BREAK_AT:BREAK_AT + 2] = breaks.to_bytes(2, "little")
        loader += bytes(-len(loader) % 512)
        with open(program, "rb") as f:
            image = bytes(loader) + f.read()
        floppy = os.path.join(work, "floppy.img")
        with open(floppy, "wb") as f:
            f.write(image + bytes(FLOPPY_BYTES - len(image)))
        config = os.path.join(work, "bochsrc")
        log = os.path.join(work, "bochs.log")
        with open(config, "w") as f:
            f.write(CONFIG.format(floppy=floppy, log=log,
                                  printer=os.path.join(work, "printer.out")))
        commands = os.path.join(work, "commands")
        with open(commands, "w") as f:
            f.write("c\nquit\n")
        # Its window goes to an X display of its own (the other displays open a network port
        # or need a terminal).
        xvfb = Xvfb((800, 600))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "HOME")}
        env.update(DISPLAY=xvfb.display, HOME=work)
        try:
            done = subprocess.run(["bochs", "-q", "-f", config, "-rc", commands], cwd=work,
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=120)
        except subprocess.TimeoutExpired:
            fail("Bochs did not end within 120 s (the program hung?)")
        finally:
            xvfb.stop()
        output = done.stdout
        start = output.find(bytes([ESC]) + b"<")
        events = parse(output[start + 2:]) if start >= 0 else None
        if events is None:
            with open(log, "rb") as f:
                tail = f.read()[-2000:].decode(errors="replace")
            fail("the loader did not run to its end in Bochs:\n%s\n%s"
                 % (output[-2000:].decode(errors="replace"), tail))
        return events


def parse(report):
    """The events up to the loader's end (ESC >), or None where it never came."""
    events, pos = [], 0
    while pos < len(report):
        if report[pos] == ESC and report[pos + 1:pos + 2] == b">":
            return events
        if report[pos] != ESC:
            next_event = report.find(bytes([ESC]), pos)
            next_event = len(report) if next_event < 0 else next_event
            events.append(("text", report[pos:next_event]))
            pos = next_event
            continue
        kind = chr(report[pos + 1])
        pos += 2
        sizes = {"S": PALETTE_BYTES + FRAME, "I": 1, "X": 1, "V": 1, "K": 6, "M": 2, "L": 1, "Q": 8, "!": 12,
                 "?": 2}
        if kind == "2":
            stop = report.index(bytes([ESC]) + b".", pos)
            events.append(("stderr", report[pos:stop]))
            pos = stop + 2
            continue
        size = sizes.get(kind, 0)
        events.append((kind, report[pos:pos + size]))
        pos += size
    return None


def letters(events):
    """The events as letters; T for standard output, E for standard error. The clocks' report
    at the end (Q) is left out: the run case checks it."""
    names = {"text": "T", "stderr": "E"}
    return "".join(names.get(kind, kind) for kind, _ in events if kind != "Q")


def one(events, kind):
    found = [value for k, value in events if k == kind]
    check(len(found) == 1, "the loader reported %d %r events, not one: %s"
          % (len(found), kind, letters(events)))
    return found[0]


def check_no_fault(events):
    faults = [value.decode() for kind, value in events if kind == "!"]
    check(not faults, "the processor faulted in Bochs: vector %s" % ", ".join(faults))


def check_end(events, status):
    """Status, every block given back before the end, the vectors as they were, text mode, a
    16-bit stack at every DOS call, and DOS never made to end the program."""
    check_no_fault(events)
    ended = [kind for kind, _ in events if kind in ("C", "Z")]
    check(not ended, "DOS ended the program (%s: C at Ctrl+C, Z at a critical error): %s"
          % (", ".join(ended), letters(events)))
    check("W" not in letters(events), "SS was a 32-bit stack at a DOS call (a push at SP = 0 "
          "did not wrap): %s" % letters(events))
    check("H" not in letters(events), "a DOS call of the loader changed the upper half of a "
          "register it does not return in: %s" % letters(events))
    check("G" not in letters(events), "the program ended with DS's limit over 64 KB: %s"
          % letters(events))
    check(one(events, "M") == b"03", "the BIOS's video mode is %sh at the end, not 03h"
          % one(events, "M").decode())
    check(one(events, "X") == str(status).encode(), "status %s, not %d"
          % (one(events, "X").decode(), status))
    changed = [value.decode() for kind, value in events if kind == "V"]
    check(not changed, "the intro left vector 0%sh changed at its end" % "h, 0".join(changed))
    check(one(events, "L") == b"0", "%s blocks still held when the program ended"
          % one(events, "L").decode())
    unknown = [value.decode() for kind, value in events if kind in ("?", "f")]
    check(not unknown, "unknown DOS calls or frees: %s" % letters(events))


def case_run(build_dos, capture):
    events = run_bochs(build_dos, os.path.join(build_dos, "COPSTAR.EXE"))
    check_end(events, 0)
    sequence = letters(events)
    # IRQ4 and IRQ5, raised while the program ran, reached the handlers before its own.
    irqs = [value for kind, value in events if kind == "I"]
    check(irqs == [b"4", b"5"], "IRQ4 and IRQ5 raised during the run reached the previous "
          "handler as %s" % irqs)
    check(sequence.replace("S", "").replace("I", "") == "RAAAFFFTXKML", "not resize, three blocks, their three "
          "frees, the closing text and the end, in this order: %s" % sequence)
    text = b"".join(value for kind, value in events if kind == "text")
    check(text.startswith(b"\xfe ") and text.endswith(b"\r\n") and text.count(b"\r\n") == 11,
          "the standard output is not the closing text: %r" % text)

    # The loader marked left Shift and left Ctrl as held, then typed the Shift's release.
    flags = one(events, "K").decode()
    keys, held = int(flags[0:2], 16), int(flags[2:4], 16)
    check(keys & 0x02 == 0, "left Shift, released during the run, is still down in the BIOS "
          "flags (40:17h = %02xh)" % keys)
    check(keys & 0x04 and held & 0x01, "Ctrl, held through the run, is no longer down in the "
          "BIOS flags (40:17h = %02xh, 40:18h = %02xh)" % (keys, held))

    # The BIOS time of day kept the real-time clock's pace through the run: the program passed
    # the timer's ticks on at the system's rate.
    clocks = one(events, "Q").decode()
    bios_ticks, clock_ticks = int(clocks[0:4], 16), int(clocks[4:8], 16)
    expected = clock_ticks / 8 * BIOS_RATE
    check(clock_ticks >= 8 and abs(bios_ticks - expected) <= 2,
          "the BIOS time of day advanced %d ticks in %d ticks of the real-time clock's 8 Hz, "
          "not %.1f" % (bios_ticks, clock_ticks, expected))

    shots = [value for kind, value in events if kind == "S"]
    check(len(shots) == 3, "%d snapshots of the screen, not 3" % len(shots))
    frames = Frames(capture, tempfile.mkdtemp(prefix="copperstar-frames-"))
    try:
        merged = bytes(v >> 2 for v in frames.palette)
        check(len(merged) == PALETTE_BYTES, "the capture tool's frame has no full palette")
        seen = []
        for shot in shots:
            colours = shot[:PALETTE_BYTES]
            wrong = [i for i in range(256) if colours[3 * i:3 * i + 3] != merged[3 * i:3 * i + 3]]
            check(not wrong, "the colour table in Bochs differs from the merged palette in %d "
                  "entries, the first %d" % (len(wrong), wrong[0] if wrong else 0))
            ticks = frames.ticks_showing(shot[PALETTE_BYTES:])
            check(len(ticks) == 1, "a screen in Bochs equals the frames of ticks %s, not of "
                  "one tick" % ticks)
            seen.append(ticks[0])
    finally:
        shutil.rmtree(frames.work, ignore_errors=True)
    check(len(set(seen)) == len(seen), "the screens in Bochs show ticks %s" % seen)
    print("Bochs: %s; screens of ticks %s; colour table as merged; status 0, blocks freed, "
          "vectors back, BIOS keyboard flags %s; the time of day +%d ticks in %.3f s (%.1f "
          "expected)" % (sequence, seen, flags, bios_ticks, clock_ticks / 8, expected))


def case_memory(build_dos, _capture):
    # The program's own block fits, the back buffer does not.
    events = run_bochs(build_dos, os.path.join(build_dos, "COPSTAR.EXE"),
                       memory_top=PREFIX_SEGMENT + 12800 + 4000)
    check_end(events, 1)
    check(letters(events) == "RaEXKML", "not a refused back buffer, one message and the end: %s"
          % letters(events))
    expected = b"copperstar: out of memory: no room for the back buffer (71680 bytes)\r\n"
    check(len(expected) - 2 <= 79, "the line is wider than 79 columns")
    check(one(events, "stderr") == expected, "standard error holds %r, not %r"
          % (one(events, "stderr"), expected))
    print("Bochs without room: %s; one line on standard error, status 1" % letters(events))


def case_flat(build_dos, _capture):
    # The fault is the program's own handler's: taken back to flat mode that never comes, it
    # repeats and ends the program with its line.
    for name in ("no-flat-mode", "flat-mode-once"):
        events = run_bochs(build_dos, os.path.join(build_dos, "test", name + ".exe"))
        lines = [value for kind, value in events if kind == "stderr"]
        check(lines and lines[0].startswith(b"copperstar: processor fault at "),
              "the build %s ran in Bochs without a fault that flat mode cures: %s"
              % (name, letters(events)))
        check_end(events, 1)
        print("%s: %r after %s" % (name, lines[0], letters(events)))


# Builds that take the processor for one older than a 386, or for one in virtual-8086 mode (a
# memory manager loaded), and what each says (lines of at most 79 columns).
REFUSALS = [("older-processor", b"copperstar: this program needs a 386 or later processor\r\n"),
            ("virtual-mode",
             b"copperstar: a memory manager is loaded (the processor is in virtual-8086 mode);"
             b"\r\nboot without EMM386 or QEMM, or restart in MS-DOS mode, then run it again\r\n")]


def case_refusal(build_dos, _capture):
    for name, expected in REFUSALS:
        events = run_bochs(build_dos, os.path.join(build_dos, "test", name + ".exe"))
        check_end(events, 1)
        check(letters(events) == "EXKML", "%s: not one message and the end: %s"
              % (name, letters(events)))
        check(one(events, "stderr") == expected, "%s: standard error holds %r, not %r"
              % (name, one(events, "stderr"), expected))
        lines = expected.split(b"\r\n")[:-1]
        print("%s: refused with %d line(s) on standard error, status 1, nothing else"
              % (name, len(lines)))


# Answers of a BIOS to the display combination call: none (an EGA, CGA or monochrome BIOS
# leaves AL), or the code of the display in BL.
OTHER_DISPLAYS = [(0xFF, "a BIOS without the call"), (0x01, "monochrome"), (0x02, "CGA"),
                  (0x04, "EGA, colour"), (0x07, "VGA, monochrome display")]


def case_display(build_dos, _capture):
    expected = b"copperstar: this program needs a colour VGA or MCGA display\r\n"
    for answer, name in OTHER_DISPLAYS:
        events = run_bochs(build_dos, os.path.join(build_dos, "COPSTAR.EXE"), display=answer)
        check_end(events, 1)
        check(letters(events) == "EXKML", "%s: not one message and the end, before any other "
              "DOS call: %s" % (name, letters(events)))
        check(one(events, "stderr") == expected, "%s: standard error holds %r, not %r"
              % (name, one(events, "stderr"), expected))
        print("%s: refused, one line on standard error, status 1" % name)
    # A colour MCGA is taken.
    events = run_bochs(build_dos, os.path.join(build_dos, "COPSTAR.EXE"), display=0x0C)
    check_end(events, 0)
    print("MCGA, colour: %s" % letters(events))


def case_break(build_dos, _capture):
    # Ctrl+C waiting at every call that checks for it, and a critical error at every output
    # call, which the program answers "fail": DOS never ends it; the run and the refused back
    # buffer end as without them (without the closing text or the message where the calls
    # failed).
    program = os.path.join(build_dos, "COPSTAR.EXE")
    memory_top = PREFIX_SEGMENT + 12800 + 4000
    for breaks, name, memory, expected in (
            (1, "Ctrl+C", None, "RAAAFFFTXKML"), (1, "Ctrl+C", memory_top, "RaEXKML"),
            (2, "critical errors", None, "RAAAFFFXKML"),
            (2, "critical errors", memory_top, "RaXKML")):
        events = run_bochs(build_dos, program, memory_top=memory_top if memory else None,
                           breaks=breaks)
        check_end(events, 1 if memory else 0)
        check(letters(events).replace("S", "").replace("I", "") == expected,
              "%s%s: not %s but %s"
              % (name, " without memory" if memory else "", expected, letters(events)))
        print("%s%s: %s" % (name, " without memory" if memory else "", letters(events)))


def case_retrace(build_dos, _capture):
    # A retrace bit that never changes: every wait gives up after its limit, and the intro
    # runs to its end as with one.
    events = run_bochs(build_dos, os.path.join(build_dos, "test", "no-retrace.exe"))
    check_end(events, 0)
    check(letters(events).replace("S", "").replace("I", "") == "RAAAFFFTXKML",
          "not the run to its closing text: %s" % letters(events))
    print("no retrace: %s" % letters(events))


def case_fault(build_dos, _capture):
    # A fault that flat mode does not cure, after the video mode is set: the machine given
    # back and one line, not a livelock.
    events = run_bochs(build_dos, os.path.join(build_dos, "test", "repeating-fault.exe"))
    check_end(events, 1)
    check(letters(events).replace("S", "").replace("I", "") == "RAAAFFFEXKML", "not the blocks freed, one "
          "message and the end: %s" % letters(events))
    line = one(events, "stderr")
    check(line.startswith(b"copperstar: processor fault at ") and line.endswith(b"\r\n")
          and len(line) - 2 <= 79, "standard error holds %r" % line)
    print("repeating fault: %s, %r" % (letters(events), line))


def main():
    cases = {"run": case_run, "memory": case_memory, "flat": case_flat,
             "refusal": case_refusal, "display": case_display, "break": case_break,
             "fault": case_fault, "retrace": case_retrace}
    if len(sys.argv) != 4 or sys.argv[1] not in cases:
        print(__doc__)
        sys.exit(2)
    if shutil.which("bochs") is None:
        print("SKIP: Bochs is not installed (Debian packages bochs, bochsbios, vgabios)")
        sys.exit(77)
    case, build_dos, capture = sys.argv[1:]
    cases[case](build_dos, capture)
    print("PASS")


if __name__ == "__main__":
    main()
