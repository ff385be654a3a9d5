#!/usr/bin/env python3
"""The capture tool's videos as whole processes: peak memory by length, and time against the
ffmpeg pipe of `movie --help` (raw frames into ffmpeg) in alternating turns.

    capture_video.py --capture build-bench/copperstar-capture [--ticks 512,4096,42000]
                     [--turns 5]

Peak memory is the largest resident set of the run (os.wait4's ru_maxrss, the process and its
threads). Goals: a 42,000-tick MP4 within 50 MB of a 512-tick one; a lossless 8,192-tick movie
within 64 MB of a 512-tick one; the tool no slower than the pipe, MP4 and lossless.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def run(command, shell=False):
    """Wall seconds and peak resident MiB of one whole process (or shell pipeline)."""
    start = time.monotonic()
    process = subprocess.Popen(command, shell=shell, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"failed ({process.returncode}): {command}")
    return time.monotonic() - start, usage.ru_maxrss / 1024


def pipe(capture, ticks, output, lossless):
    raw = f"'{capture}' movie --raw --ticks {ticks} -o -"
    common = ("ffmpeg -nostdin -v error -y -f rawvideo -pixel_format rgb24 -video_size 320x200 "
              "-framerate 238636/3409 -i - ")
    if lossless:
        encode = ("-aspect 4:3 -pix_fmt bgr0 -c:v ffv1 -level 3 -slicecrc 1 -g 1 "
                  "-coder range_tab -context 1")
    else:
        encode = ("-aspect 4:3 -vf scale=1920:-1:flags=neighbor:out_color_matrix=bt709 "
                  "-c:v libx264 -crf 12 -pix_fmt yuv420p -colorspace bt709 "
                  "-color_primaries bt709 -color_trc bt709 -color_range tv -movflags +faststart")
    return f"{raw} | {common}{encode} '{output}'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capture", required=True)
    parser.add_argument("--ticks", default="512,4096,42000")
    parser.add_argument("--lossless-ticks", default="512,8192")
    parser.add_argument("--turns", type=int, default=5)
    args = parser.parse_args()
    capture = os.path.abspath(args.capture)
    with tempfile.TemporaryDirectory() as work:
        print("peak memory, whole process (MiB):")
        for kind, ticks, name in [("mp4", t, "ring.mp4") for t in args.ticks.split(",")] + [
                ("lossless mkv", t, "ring.mkv") for t in args.lossless_ticks.split(",")]:
            output = os.path.join(work, name)
            extra = ["--lossless"] if "lossless" in kind else []
            _, peak = run([capture, "movie", *extra, "--ticks", ticks, "-o", output])
            os.remove(output)
            print(f"  {kind:13} {int(ticks):6} ticks  {peak:8.1f}")
        print(f"512 ticks, tool against the pipe, {args.turns} turns each, median wall s:")
        for lossless in (False, True):
            output = os.path.join(work, "ring.mkv" if lossless else "ring.mp4")
            tool = [capture, "movie", "--ticks", "512", "-o", output]
            if lossless:
                tool.insert(2, "--lossless")
            tools, pipes = [], []
            for _ in range(args.turns):
                tools.append(run(tool)[0])
                pipes.append(run(pipe(capture, 512, output, lossless), shell=True)[0])
            t, p = statistics.median(tools), statistics.median(pipes)
            print(f"  {'lossless' if lossless else 'mp4':8} tool {t:7.3f}  pipe {p:7.3f}  "
                  f"tool/pipe {t / p:5.2f}")


if __name__ == "__main__":
    main()
