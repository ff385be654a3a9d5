#!/usr/bin/env python3
"""Checks every instruction of the DOS program's code against the processor it must run on.

  check_instructions.py PROGRAM.elf

The code is the linked program's .text section (the start-up code keeps its data elsewhere, so
the section holds instructions and the padding between them only), disassembled as 16-bit code.
Every instruction must be one of the 386's integer instructions; from the start-up code's
symbol entry to atLeast286 (the start-up up to the test for an 8086 or 80186, and the
refusal), one of the 8086's; from there to processorChecked, one of the 286's real-mode and
system instructions, without 32-bit operands. Anything else (x87, MMX, SSE, an instruction of
a 486 or later, bytes that are no instruction) fails, naming the address and the instruction.
Status 0 when every instruction is allowed, 1 otherwise, 2 when the tools fail.
"""
import re
import subprocess
import sys

PREFIXES = {"rep", "repz", "repnz", "repe", "repne", "lock", "cs", "ds", "es", "ss", "fs",
            "gs", "data16", "data32", "addr16", "addr32"}

JCC = ("a ae b be c e g ge l le na nae nb nbe nc ne ng nge nl nle no np ns nz o p pe po s z"
       .split())

I8086 = set("""aaa aad aam aas adc add and call cbw clc cld cli cmc cmp cmps cmpsb cmpsw cwd daa
    das dec div hlt idiv imul in inc int int3 into iret ja jcxz jmp lahf lds lea les lods lodsb
    lodsw loop loope loopne loopz loopnz mov movs movsb movsw mul neg nop not or out pop popf
    push pushf rcl rcr ret retf rol ror sahf sal sar sbb scas scasb scasw shl shr stc std sti
    stos stosb stosw sub test xchg xlat xlatb xor""".split()) | {"j" + c for c in JCC}

I80186 = set("bound enter ins insb insw leave outs outsb outsw popa pusha pushw".split())

I286 = I8086 | I80186 | set("""arpl clts lar lgdt lidt lldt lmsw lsl ltr sgdt sidt sldt smsw
    str verr verw""".split())

# The 386: the above with 32-bit operands and addresses, and its own additions. Not here: the
# 486's bswap, cmpxchg, xadd, invd, wbinvd, invlpg; the Pentium's and later (cpuid, rdtsc,
# cmov, ud2, multi-byte nop...); every x87 (including wait), MMX and SSE instruction.
I386 = I286 | set("""bsf bsr bt btc btr bts calld callw cdq cwde cmpsd enterd insd iretd iretw
    jecxz jmpd jmpw leaved lfs lgdtd lgdtw lgs lidtd lidtw lodsd loopd loopw loopwe loopwne
    loopde loopdne lss movsx movzx outsd popad popaw popfd popfw pushad pushaw pushd pushfd
    pushfw retd retfd retfw retw scasd sgdtd sgdtw shld shrd sidtd sidtw stosd""".split()) | {
        "set" + c for c in JCC}

# Operands that only a later processor's registers have.
LATER_REGISTERS = re.compile(r"\b(x|y|z)mm\d+|\bmm\d\b|\bst\(\d\)|\bst\b")
WIDE_OPERANDS = re.compile(r"\be[a-d]x\b|\be[sd]i\b|\be[sb]p\b|\b[fg]s\b|\bcr\d\b|\bdr\d\b")

# Opcode bytes the 8086 does not have (after its prefixes 26h, 2Eh, 36h, 3Eh, F0h, F2h, F3h):
# 0Fh (two-byte opcodes), 60h-6Fh (the 80186's and the 386's prefixes), C0h, C1h, C8h, C9h.
NOT_8086_OPCODES = {0x0F, 0xC0, 0xC1, 0xC8, 0xC9} | set(range(0x60, 0x70))
I8086_PREFIX_BYTES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}


def run(*command):
    try:
        return subprocess.run(command, check=True, stdout=subprocess.PIPE,
                              universal_newlines=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        print("check_instructions: %s: %s" % (command[0], error), file=sys.stderr)
        sys.exit(2)


def symbols(elf):
    found = {}
    for line in run("nm", elf).splitlines():
        parts = line.split()
        if len(parts) == 3:
            found[parts[2]] = int(parts[0], 16)
    return found


def instructions(elf):
    """(address, bytes, mnemonic, operands) of every instruction of .text."""
    listing = run("objdump", "-d", "-M", "i8086,intel", "--insn-width=16", "-j", ".text", elf)
    for line in listing.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$", line)
        if not match:
            continue
        address = int(match.group(1), 16)
        raw = bytes(int(b, 16) for b in match.group(2).split())
        words = match.group(3).split(None, 1)
        while words and words[0] in PREFIXES and len(words) > 1:
            words = words[1].split(None, 1)
        mnemonic = words[0] if words else "(none)"
        operands = words[1] if len(words) > 1 else ""
        yield address, raw, mnemonic, operands


def problem(region, raw, mnemonic, operands):
    """Why the instruction is not allowed in its region, or None."""
    if LATER_REGISTERS.search(operands):
        return "registers of a later processor"
    if mnemonic == "nop" and operands:
        return "a multi-byte nop (Pentium Pro)"
    allowed = {"8086": I8086, "286": I286, "386": I386}[region]
    if mnemonic not in allowed:
        return "not an instruction of the %s" % region
    if region != "386" and WIDE_OPERANDS.search(operands):
        return "32-bit operands before the processor test"
    opcode = next((b for b in raw if b not in I8086_PREFIX_BYTES), None)
    if region == "8086" and opcode in NOT_8086_OPCODES:
        return "an opcode the 8086 does not have (%02xh)" % opcode
    if region == "286" and opcode is not None and 0x64 <= opcode <= 0x67:
        return "a prefix of the 386 before the processor test"
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    elf = sys.argv[1]
    marks = symbols(elf)
    for name in ("entry", "atLeast286", "processorChecked"):
        if name not in marks:
            print("check_instructions: %s has no symbol %s" % (elf, name), file=sys.stderr)
            sys.exit(2)
    failures, count = [], 0
    for address, raw, mnemonic, operands in instructions(elf):
        count += 1
        if marks["entry"] <= address < marks["atLeast286"]:
            region = "8086"
        elif marks["atLeast286"] <= address < marks["processorChecked"]:
            region = "286"
        else:
            region = "386"
        why = problem(region, raw, mnemonic, operands)
        if why:
            failures.append("  %04x: %s %s (%s)" % (address, mnemonic, operands, why))
    if count == 0:
        print("check_instructions: no instructions in %s" % elf, file=sys.stderr)
        sys.exit(2)
    if failures:
        print("copperstar: %s holds instructions its processor does not have:\n%s"
              % (elf, "\n".join(failures)), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
