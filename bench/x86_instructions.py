"""Instructions a frame of renderFrame and its routines in 32-bit x86 code, compiled as the DOS
build compiles the core (clang, -march=i386, -Os, the face walk -O3), under callgrind: the mean
over the 512 timer states, as copperstar-frame-count draws them.

  x86_instructions.py --embedded DIR [--out DIR]

DIR holds the embedded blocks of a CMake build (make bench-build writes build-bench/embedded).
This build takes the 32-bit x86 forms of the span filling and of the small faces' way, as the
DOS build does; only its texel reads, step reads and back buffer go through addresses on the
stack where the DOS build has segment registers: 3 instructions more a pixel, 2 more a line of a
span, 4 more a side of a face and about 2 more a face."""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
LIBRARIES = ("copperstar-core", "copperstar-frame", "copperstar-machine")


def library_sources(name):
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        text = f.read()
    block = re.search(r"add_library\(%s [^)]*\)" % re.escape(name), text).group(0)
    return re.findall(r"src/[a-z_/]+\.cpp", block)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--embedded", required=True)
    parser.add_argument("--out", default="build-bench-x86")
    args = parser.parse_args()
    os.makedirs(os.path.join(args.out, "obj"), exist_ok=True)
    sources = [os.path.join(ROOT, s) for lib in LIBRARIES for s in library_sources(lib)]
    sources += [os.path.join(args.embedded, n) for n in sorted(os.listdir(args.embedded))
                if n.endswith(".cpp") and n != "window_icon.cpp"]
    sources.append(os.path.join(ROOT, "bench", "frame_count.cpp"))
    include = os.path.dirname(os.path.abspath(args.embedded))
    objects, jobs = [], []
    for source in sources:
        obj = os.path.join(args.out, "obj", re.sub(r"[/.]", "_", os.path.relpath(source)) + ".o")
        optimize = "-O3" if source.endswith("pipeline/faces.cpp") else "-Os"
        jobs.append(subprocess.Popen(
            ["clang++", "-m32", "-march=i386", "-std=c++20", optimize, "-fno-pie", "-gdwarf-4",
             "-I" + os.path.join(ROOT, "src"), "-I" + include, "-c", "-o", obj, source]))
        objects.append(obj)
    if any(job.wait() != 0 for job in jobs):
        sys.exit("x86_instructions: a source did not compile")
    program = os.path.join(args.out, "frame-count")
    subprocess.run(["clang++", "-m32", "-no-pie", "-o", program] + objects, check=True)
    checksum = subprocess.run([program, "--checksum"], check=True, capture_output=True,
                              text=True).stdout.strip()
    profile = os.path.join(args.out, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile,
                    "--toggle-collect=copperstar::renderFrame*", program],
                   check=True, capture_output=True)
    report = subprocess.run(["callgrind_annotate", "--threshold=100", profile], check=True,
                            capture_output=True, text=True).stdout
    # The routines' own instructions (lines inlined from other files added to the routine),
    # in groups; the span filling's x86 routine is named by its symbol alone, the unnamed code
    # is the sides' x86 instructions (set-up and stores).
    own, total = {}, 0
    for line in report.split("-- Auto-annotated source")[0].splitlines():
        match = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+(\S+)", line)
        if not match or match.group(2) == "PROGRAM":
            continue
        count = int(match.group(1).replace(",", ""))
        name = re.search(r"copperstar::(?:\w+::)*?(\w+)\(", line)
        key = name.group(1) if name else ("fillSpansInside" if "copperstarSpansInside" in line
                                          else "sides" if "???:" in line else "other")
        own[key] = own.get(key, 0) + count
        total += count
    groups = [("span filling", ["fillSpansInside"]),
              ("triangle set-up and side stores", ["drawTriangle", "sides", "drawOtherFace"]),
              ("visible-face walk", ["collectVisibleFaces", "rotateNormal", "bucketIndexOf"]),
              ("projection", ["projectVertices", "buildRotationMatrix", "snapshotFromAngles"])]
    print("32-bit x86 (clang -march=i386, as the DOS build), %s" % checksum)
    print("%-34s %9s" % ("instructions a frame (mean)", ""))
    print("%-34s %9s" % ("renderFrame", "{:,}".format(total // 512)))
    grouped = 0
    for title, names in groups:
        count = sum(own.get(n, 0) for n in names)
        grouped += count
        print("  %-32s %9s" % (title, "{:,}".format(count // 512)))
    print("  %-32s %9s" % ("the rest", "{:,}".format((total - grouped) // 512)))


if __name__ == "__main__":
    main()
