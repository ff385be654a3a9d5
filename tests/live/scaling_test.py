#!/usr/bin/env python3
"""Live test of the picture modes, from screenshots of the window in both drawing paths (the
machine's own scaler into the window surface, and SDL's renderer, software and OpenGL):
  integer  every source pixel is exactly one n x m block of one colour (4 x 5 in 1280x1000),
           centred in black bars, the steady pixels in their palette colours
  nearest  no blended colour anywhere: every pixel is one of the palette's colours, and each
           exactly the source pixel under its centre
  sharp    (the default) blends the boundaries: colours that are in no palette entry

usage: scaling_test.py PROGRAM EXPECT_TOOL
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from live_test import Expectation, Xlib, check_ended, frame_mismatches, letterbox  # noqa: E402
from xsession import Xvfb, check, fail, find_window, start_program  # noqa: E402


def block_problems(pixels, width, height, expect, rect, across, down):
    """What is wrong with an integer picture at rect = (x, y, w, h) of factors across x down."""
    x0, y0, w, h = rect
    problems = []
    for wy in range(0, height, 7):
        for wx in range(0, width, 7):
            inside = x0 <= wx < x0 + w and y0 <= wy < y0 + h
            if not inside and pixels(wx, wy) != (0, 0, 0):
                problems.append("bar pixel (%d,%d) is %s" % (wx, wy, pixels(wx, wy)))
    for sy in range(200):
        for sx in range(320):
            bx = x0 + sx * across
            by = y0 + sy * down
            colour = pixels(bx, by)
            for dy in range(down):
                for dx in range(across):
                    if pixels(bx + dx, by + dy) != colour:
                        problems.append("source pixel (%d,%d): window (%d,%d) is %s, not %s" %
                                        (sx, sy, bx + dx, by + dy, pixels(bx + dx, by + dy),
                                         colour))
                        break
                else:
                    continue
                break
            if len(problems) > 5:
                return problems
    for sx, sy, value in expect.samples:
        got = pixels(x0 + sx * across, y0 + sy * down)
        if got != expect.colours[value]:
            problems.append("steady pixel (%d,%d) is %s, not %s" % (sx, sy, got,
                                                                    expect.colours[value]))
            break
    return problems


def foreign_colours(pixels, width, height, expect):
    palette = set(expect.colours) | {(0, 0, 0)}
    return sum(1 for wy in range(0, height, 2) for wx in range(0, width, 2)
               if pixels(wx, wy) not in palette)


def nearest_problems(pixels, width, height, expect):
    """Every window pixel of the nearest picture whose source pixel (the one under its centre)
    is steady shows exactly that pixel's colour: not a neighbour's, and never a blend."""
    x0, y0, w, h = letterbox(width, height)
    columns = [(2 * ox + 1) * 320 // (2 * w) for ox in range(w)]
    rows = [(2 * oy + 1) * 200 // (2 * h) for oy in range(h)]
    wrong = []
    count = 0
    for oy, sy in enumerate(rows):
        for ox, sx in enumerate(columns):
            i = sy * 320 + sx
            if not expect.steady[i]:
                continue
            got = pixels(x0 + ox, y0 + oy)
            if got != expect.colours[expect.frame[i]]:
                count += 1
                if len(wrong) < 4:
                    wrong.append("window (%d,%d) shows %s, not source pixel (%d,%d) %s" %
                                 (x0 + ox, y0 + oy, got, sx, sy,
                                  expect.colours[expect.frame[i]]))
    return (["%d pixels are not the source pixel under their centre" % count] + wrong
            if count else [])


def run(program, expect, renderer, args, judge, what):
    xvfb = Xvfb((1280, 1024))
    x11 = Xlib(xvfb.display)
    proc = start_program(program, xvfb.display, renderer, args=args)
    try:
        window = find_window(xvfb.display, proc)
        # A screenshot may fall between two parts of one frame's update: a few tries.
        problems = None
        deadline = time.monotonic() + 10
        while problems != [] and time.monotonic() < deadline:
            time.sleep(0.3)
            width, height, pixels = x11.screenshot(window)
            problems = judge(pixels, width, height)
        check(problems == [], "%s: %s" % (what, "\n  ".join(problems[:5])))
        proc.send_signal(signal.SIGTERM)
        check_ended(proc, time.monotonic(), expect, "SIGTERM")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        x11.close()
        xvfb.stop()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, tool = sys.argv[1:]
    expect = Expectation(tool)
    for renderer in (None, "software", "opengl"):
        path = renderer or "window surface"
        run(program, expect, renderer, ["--window", "1280x1000", "--scaling", "integer"],
            lambda p, w, h: block_problems(p, w, h, expect, (0, 0, 1280, 1000), 4, 5),
            "integer in 1280x1000 (%s)" % path)
        # 960x720 is 3 x 3 (the shape nearest 4:3 that fits): 960x600 between bars.
        run(program, expect, renderer, ["--scaling", "integer"],
            lambda p, w, h: block_problems(p, w, h, expect, (0, 60, 960, 600), 3, 3),
            "integer in 960x720 (%s)" % path)

        def nearest(p, w, h):
            wrong = frame_mismatches(p, w, h, expect)
            n = foreign_colours(p, w, h, expect)
            return (wrong[:5] + (["%d pixels of blended colours" % n] if n else []) +
                    nearest_problems(p, w, h, expect))
        for size in ("1000x750", "1280x960", "700x525"):
            run(program, expect, renderer, ["--window", size, "--scaling", "nearest"],
                nearest, "nearest in %s (%s)" % (size, path))

        def sharp(p, w, h):
            n = foreign_colours(p, w, h, expect)
            return [] if n else ["no blended colour in the sharp picture"]
        run(program, expect, renderer, ["--window", "1000x750"], sharp,
            "sharp in 1000x750 (%s)" % path)
    print("ok: scaling")
    return 0


if __name__ == "__main__":
    sys.exit(main())
