#!/usr/bin/env python3
"""Frames per emulated second of the DOS program in DOSBox (core=normal) at fixed cycle
settings, counted from DOSBox's own video capture: DOSBox records one picture per emulated
display refresh, so the count does not depend on how busy the host is.

Every setting runs in a DOSBox and an Xvfb of its own, all at once. The capture is started with
DOSBox's key for it (Ctrl+Alt+F5) once the window is up and stopped some seconds later; then ESC
ends the intro. Every picture after the first frame of the ring must be one of the 512 frames
that copperstar-capture draws (compared colour index by colour index through the capture tool's
palette); a picture that is none of them fails the run. A frame counts when its picture differs
from the one before it, so the figure is distinct frames per emulated second.
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "live"))
from xsession import Xvfb, die_with_test, xdotool  # noqa: E402

WIDTH, HEIGHT = 320, 200
FRAME = WIDTH * HEIGHT
TICKS = 512
CYCLES = [3000, 7800, 12000, 16000, 20000, 26800, 40000]
# Presented at a retrace and the timer at 70.0018 Hz against a 70.09 Hz refresh: a tick now and
# then spans two refreshes, so a program that draws every refresh shows about 69.9 distinct frames.
EVERY_REFRESH = 69.5
GOALS = {16000: 70, 12000: 70, 7800: 35}

CONFIG = """[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
captures={captures}
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cycles=fixed {cycles}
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
[autoexec]
mount c "{drive}"
c:
COPSTAR
exit
"""

# DOSBox's video capture key. Under Xvfb's key map SDL takes Meta for the Alt of the binding.
VIDEO_KEY = "ctrl+Meta_L+F5"


class Reference:
    """The capture tool's 512 frames, as digests of their red, green and blue planes."""

    def __init__(self, capture, work):
        movie = os.path.join(work, "movie.raw")
        subprocess.run([capture, "movie", "--raw", "--from", "0", "--ticks", str(TICKS),
                        "--step", "1", "-o", movie], check=True, timeout=300)
        png = os.path.join(work, "tick0.png")
        subprocess.run([capture, "frame", "--tick", "0", "-o", png], check=True, timeout=60)
        palette = png_palette(png)
        self.planes = [bytes(palette[c::3]) for c in range(3)]
        self.tick_of = {}
        with open(movie, "rb") as f:
            for tick in range(TICKS):
                rgb = f.read(FRAME * 3)
                if len(rgb) != FRAME * 3:
                    sys.exit("dos_bench: the capture tool's movie is short")
                self.tick_of.setdefault(digest(rgb[0::3], rgb[1::3], rgb[2::3]), tick)

    def tick(self, indices):
        """The tick whose frame the picture of colour indices shows, or None."""
        return self.tick_of.get(digest(*(indices.translate(p) for p in self.planes)))


def digest(*parts):
    h = hashlib.sha1()
    for part in parts:
        h.update(part)
    return h.digest()


def png_palette(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"PLTE":
            return data[pos + 8:pos + 8 + length].ljust(768, b"\0")
        pos += 12 + length
    sys.exit("dos_bench: %s has no palette" % path)


def record(exe, cycles, seconds, root):
    """Runs the intro at one setting; returns the AVI files DOSBox wrote."""
    drive, captures = os.path.join(root, "c"), os.path.join(root, "captures")
    os.makedirs(drive)
    os.makedirs(captures)
    shutil.copy(exe, os.path.join(drive, "COPSTAR.EXE"))
    config = os.path.join(root, "dosbox.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(captures=captures, drive=drive, cycles=cycles))
    xvfb = Xvfb()
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "HOME")}
    env.update(DISPLAY=xvfb.display, HOME=root, SDL_AUDIODRIVER="dummy")
    with open(os.path.join(root, "dosbox.log"), "wb") as log:
        proc = subprocess.Popen(["dosbox", "-conf", config, "-noconsole"], env=env,
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                preexec_fn=die_with_test)
    try:
        window = None
        deadline = time.monotonic() + 30
        while window is None:
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("DOSBox at %d cycles ended or showed no window" % cycles)
            found = xdotool(xvfb.display, "search", "--onlyvisible", "--class", "dosbox")
            window = found.split()[0] if found else None
            time.sleep(0.1)
        xdotool(xvfb.display, "mousemove", "--window", window, "20", "20")

        def videos():
            return sorted(n for n in os.listdir(captures) if n.endswith(".avi"))

        # DOSBox takes no keys until its window is ready: the key again until a file appears.
        deadline = time.monotonic() + 30
        while not videos():
            if time.monotonic() > deadline:
                raise RuntimeError("DOSBox at %d cycles started no video capture" % cycles)
            xdotool(xvfb.display, "key", "--delay", "50", VIDEO_KEY)
            time.sleep(1)
        time.sleep(seconds)
        xdotool(xvfb.display, "key", "--delay", "50", VIDEO_KEY)
        time.sleep(1)
        xdotool(xvfb.display, "key", "--delay", "50", "Escape")
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise RuntimeError("DOSBox at %d cycles did not end after ESC" % cycles)
        return [os.path.join(captures, n) for n in videos()]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        xvfb.stop()


def refresh_rate(avi):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height,r_frame_rate", "-of", "csv=p=0", avi],
                         check=True, stdout=subprocess.PIPE, timeout=60).stdout.decode().split(",")
    width, height = int(out[0]), int(out[1])
    num, den = out[2].strip().split("/")
    return width, height, int(num) / int(den)


def measure(reference, avis):
    """(frames per emulated second over whole turns, emulated seconds, distinct frames, whole
    turns, frames per second in the best window of one emulated second, pictures that are none
    of the 512 frames), over the pictures from the first one that is not a single colour (the
    mode set and the first fill come before it). A turn is 512 ticks: the span measured runs
    from that first picture to the last one at most a whole number of turns later (the whole
    capture where it holds less than one turn, with 0 turns), so that every orientation of the
    object counts alike."""
    for avi in avis:
        width, height, rate = refresh_rate(avi)
        if (width, height) != (WIDTH, HEIGHT):
            continue  # the DOS prompt before the intro
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt",
                              "pal8", "-"], check=True, stdout=subprocess.PIPE, timeout=300).stdout
        size = FRAME + 1024  # each picture: its indices, then its palette
        pictures = [raw[i:i + FRAME] for i in range(0, len(raw) - size + 1, size)]
        first = next((i for i, p in enumerate(pictures) if p.count(p[0]) != FRAME), None)
        if first is None:
            continue
        shown = pictures[first:]
        known = {}
        for picture in shown:
            if picture not in known:
                known[picture] = reference.tick(picture)
        strangers = sum(1 for picture in shown if known[picture] is None)
        changes = [0] + [1 if a != b else 0 for a, b in zip(shown, shown[1:])]
        # The ticks shown, counted on across turns.
        ticks, previous = [], None
        for picture in shown:
            tick = known[picture]
            if tick is None or previous is None:
                ticks.append(ticks[-1] if ticks else 0)
            else:
                ticks.append(ticks[-1] + (tick - previous) % TICKS)
            previous = tick if tick is not None else previous
        turns = (ticks[-1] - ticks[0]) // TICKS
        end = len(shown) - 1
        if turns > 0:
            end = max(i for i, t in enumerate(ticks) if t - ticks[0] <= turns * TICKS)
        distinct = sum(changes[1:end + 1])
        seconds = end / rate
        window = int(round(rate))
        best = max((sum(changes[i + 1:i + window + 1]) for i in range(len(shown) - window)),
                   default=distinct) * rate / window
        return distinct / seconds, seconds, distinct, turns, best, strangers
    raise RuntimeError("no capture at 320x200 showed more than a single colour")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True, help="COPSTAR.EXE")
    parser.add_argument("--capture", required=True, help="copperstar-capture")
    parser.add_argument("--cycles", default=",".join(map(str, CYCLES)),
                        help="fixed cycle settings, comma-separated (default %(default)s)")
    parser.add_argument("--seconds", type=float, default=10,
                        help="capture length, host seconds (a turn is 7.3 emulated seconds)")
    args = parser.parse_args()
    for tool in ("dosbox", "ffmpeg", "ffprobe", "Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            sys.exit("dos_bench: %s is not installed" % tool)
    settings = [int(c) for c in args.cycles.split(",")]

    work = tempfile.mkdtemp(prefix="copperstar-dos-bench-")
    try:
        reference = Reference(args.capture, work)
        results, errors = {}, []

        def run(cycles):
            try:
                avis = record(args.exe, cycles, args.seconds, os.path.join(work, str(cycles)))
                results[cycles] = measure(reference, avis)
            except (RuntimeError, subprocess.SubprocessError) as e:
                errors.append(str(e))

        threads = [threading.Thread(target=run, args=(c,)) for c in settings]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("DOSBox core=normal, frames per emulated second from its video capture, averaged "
          "over whole turns, and in the best second")
    print("%8s  %8s  %8s  %18s  %14s  %s" % ("cycles", "frames/s", "best 1 s",
                                             "refreshes a frame", "frames", "goal"))
    strangers = 0
    for cycles in settings:
        if cycles not in results:
            print("%8d  (no figure)" % cycles)
            continue
        fps, seconds, distinct, turns, best, bad = results[cycles]
        strangers += bad
        goal = ""
        if cycles in GOALS:
            met = fps >= (EVERY_REFRESH if GOALS[cycles] == 70 else GOALS[cycles] - 0.5)
            goal = "%d frames/s: %s" % (GOALS[cycles], "met" if met else "missed")
        print("%8d  %8.1f  %8.1f  %18.2f  %4d/%3.0fs %d t  %s"
              % (cycles, fps, best, 70.086 / fps if fps else 0, distinct, seconds, turns, goal))
    at_full = [c for c in settings if c in results and results[c][0] >= EVERY_REFRESH]
    print("lowest setting showing 70 frames a second: %s"
          % ("cycles=fixed %d" % min(at_full) if at_full else "none of these"))
    if strangers:
        verdict = "NO (%d pictures are none of them)" % strangers
    elif len(results) < len(settings):
        verdict = "not known for every setting"
    else:
        verdict = "yes"
    print("every picture one of the 512 frames of copperstar-capture: %s" % verdict)
    for e in errors:
        print("dos_bench: " + e, file=sys.stderr)
    sys.exit(1 if errors or strangers else 0)


if __name__ == "__main__":
    main()
