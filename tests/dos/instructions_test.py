"""The build's check of the DOS program's instructions (tools/check_instructions.py) against
instructions planted in the program: each must fail the check, naming the instruction, while
the program as built passes it.

  instructions_test.py ROOT BUILD_DOS    ROOT: the source tree; BUILD_DOS: the DOS build
                                         (make dos, or make dos DOS_OUT=BUILD_DOS)

A plant goes into the start-up code, either after the processor test (where the 386's integer
instructions are allowed) or before it (the 8086's only); floating point in C++ goes in as a
routine the start-up code calls."""
import glob
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "live"))
from xsession import check  # noqa: E402

# (what, where, the instruction planted, what the check must name)
PLANTS = [
    ("bswap (486)", "386", "bswap %eax", "bswap"),
    ("cmov (Pentium Pro)", "386", "cmovel %ebx, %eax", "cmove"),
    ("cpuid (Pentium)", "386", "cpuid", "cpuid"),
    ("x87 load", "386", "fldz", "fldz"),
    ("x87 wait", "386", "fwait", "fwait"),
    ("x87 status", "386", "fnstsw %ax", "fnstsw"),
    ("286-only before the test", "8086", "smsw %ax", "smsw"),
    ("80186 push before the test", "8086", "pushw $1", "push"),
    ("32-bit move before the test", "8086", "movl %eax, %ebx", "mov"),
    ("floating point in C++", "386", "calll plantedScaled", "f"),
]

PLANTED_CPP = 'extern "C" int plantedScaled(int a, double b) { return int(a * b); }\n'


def link(root, build_dos, work, name, where, instruction, extra=()):
    start = os.path.join(work, name + "-start.o")
    define = "-DCOPPERSTAR_TEST_PLANT_%s=%s" % (where, instruction)
    subprocess.run(["clang++", "--target=i386-pc-linux-gnu", "-m16", define, "-c", "-o", start,
                    os.path.join(root, "src", "dos", "start.S")], check=True)
    obj = os.path.join(build_dos, "obj")
    objects = [o for o in glob.glob(os.path.join(obj, "**", "*.o"), recursive=True)
               if not os.path.basename(o).startswith("start")
               and not os.path.relpath(o, obj).startswith("tests" + os.sep)]
    elf = os.path.join(work, name + ".elf")
    subprocess.run(["ld.lld", "-m", "elf_i386", "-T", os.path.join(root, "src", "dos", "dos.ld"),
                    "--gc-sections", "-o", elf, start] + objects + list(extra), check=True)
    return elf


def run_check(root, elf):
    done = subprocess.run([sys.executable, os.path.join(root, "tools", "check_instructions.py"),
                           elf], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    return done.returncode, done.stdout


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    root, build_dos = sys.argv[1], sys.argv[2]
    flags = subprocess.run(["make", "-s", "--no-print-directory", "-C", root, "dos-flags"],
                           check=True, stdout=subprocess.PIPE,
                           universal_newlines=True).stdout.split()
    with tempfile.TemporaryDirectory(prefix="copperstar-plant-") as work:
        status, report = run_check(root, os.path.join(build_dos, "copstar.elf"))
        check(status == 0, "the program as built fails the check:\n%s" % report)
        cpp = os.path.join(work, "planted.cpp")
        with open(cpp, "w") as f:
            f.write(PLANTED_CPP)
        planted_object = os.path.join(work, "planted.o")
        subprocess.run(["clang++"] + flags + ["-c", "-o", planted_object, cpp], check=True,
                       cwd=root)
        for index, (what, where, instruction, named) in enumerate(PLANTS):
            extra = [planted_object] if "plantedScaled" in instruction else []
            elf = link(root, build_dos, work, "plant%d" % index, where, instruction, extra)
            status, report = run_check(root, elf)
            check(status == 1, "%s (%s): the check passed (status %d):\n%s"
                  % (what, instruction, status, report))
            lines = [line for line in report.splitlines() if line.startswith("  ")]
            check(any(line.split()[1].startswith(named) for line in lines),
                  "%s: the check does not name %s:\n%s" % (what, named, report))
            print("%s: %s" % (what, lines[0].strip()))
    print("PASS")


if __name__ == "__main__":
    main()
