#include "dos/dos_machine.h"

#include "dos/pc.h"
#include "screen/background.h"

extern "C" {
// The interrupt entry stubs of the start-up code: each saves the registers, switches to the
// program's segments and its own interrupt stack, and calls routine(context) of its slot.
void dosTimerEntry();
void dosKeyboardEntry();
extern copperstar::InterruptVector dosInterruptTargets[2];
// Counted by the timer's entry stub.
extern volatile std::uint32_t dosTimerTicks;
// The system's timer vector while the program's own is in place; dosInTimer: 1 from the
// timer's entry until its routine ends the interrupt; dosPassTick: set to have the stub pass
// the tick on to the system's handler.
extern std::uint32_t dosSystemTimer;
extern volatile std::uint8_t dosInTimer;
extern volatile std::uint8_t dosPassTick;
}

namespace copperstar::dos {

namespace {

#if defined(COPPERSTAR_TEST_NO_RETRACE)
constexpr uint16_t statusPort = 0x2da; // nothing answers there: every bit reads set
#else
constexpr uint16_t statusPort = 0x3da; // VGA input status register 1
#endif
constexpr uint8_t retraceBit = 0x08;
constexpr uint16_t dacIndexPort = 0x3c8;
constexpr uint16_t dacDataPort = 0x3c9;
constexpr uint32_t videoMemory = 0xa0000; // A000h:0000
constexpr uint16_t timerCommandPort = 0x43;
constexpr uint16_t timerChannel0Port = 0x40;
constexpr uint16_t interruptControllerPort = 0x20;
constexpr uint8_t endOfInterruptCommand = 0x20;
constexpr uint16_t keyboardDataPort = 0x60;
constexpr uint16_t keyboardControlPort = 0x61;

// The keys whose state the BIOS keeps in its keyboard flags. The program takes every key event
// from the keyboard controller, so the BIOS does not see a modifier released during the run:
// the machine follows these keys as it reads the scan codes, and when the system's keyboard
// vector is put back it writes their state into the flags, so that they describe the keys as
// they are then. Keys without an event during the run keep the flags they had.
struct HeldKey {
    uint8_t code;     // the scan code of its press, 80h added after an E0h prefix
    uint8_t flagByte; // index into biosFlagOffsets
    uint8_t bit;
};

constexpr uint32_t biosDataArea = 0x400;
// 17h: the Shifts, Ctrl, Alt (and the lock toggles, left alone); 18h: left Ctrl and Alt, the
// lock keys held; 96h: right Ctrl and Alt, the last prefix.
constexpr uint8_t biosFlagOffsets[3] = {0x17, 0x18, 0x96};
constexpr HeldKey heldKeys[] = {
    {0x36, 0, 0x01}, // right Shift
    {0x2a, 0, 0x02}, // left Shift
    {0x1d, 1, 0x01}, // left Ctrl
    {0x38, 1, 0x02}, // left Alt
    {0x46, 1, 0x10}, // Scroll Lock
    {0x45, 1, 0x20}, // Num Lock
    {0x3a, 1, 0x40}, // Caps Lock
    {0x52, 1, 0x80}, // Insert (keypad)
    {0xd2, 1, 0x80}, // Insert
    {0x9d, 2, 0x04}, // right Ctrl
    {0xb8, 2, 0x08}, // right Alt
};
// The bits of 17h that say either of two keys is held: Ctrl (left in 18h, right in 96h) and
// Alt.
struct EitherKey {
    uint8_t bit;     // in 17h, the same bit as the right key's in 96h
    uint8_t leftBit; // in 18h
};
constexpr EitherKey eitherKeys[] = {{0x04, 0x01}, {0x08, 0x02}};
constexpr uint8_t lastPrefixBits = 0x03;

// Per flag byte: the bits of keys seen during the run, and their state.
uint8_t keysSeen[3];
uint8_t keysHeld[3];
uint8_t prefix = 0;      // 80h right after an E0h prefix
uint8_t codesToSkip = 0; // the rest of the Pause key's E1h sequence

void followKey(uint8_t scanCode) {
    if (codesToSkip != 0) {
        --codesToSkip;
        return;
    }
    if (scanCode == 0xe1) {
        codesToSkip = 2;
        return;
    }
    if (scanCode == 0xe0) {
        prefix = 0x80;
        return;
    }
    const uint8_t code = uint8_t((scanCode & 0x7f) | prefix);
    prefix = 0;
    for (const HeldKey& key : heldKeys) {
        if (key.code != code)
            continue;
        keysSeen[key.flagByte] |= key.bit;
        const uint8_t pressed = (scanCode & 0x80) != 0 ? 0 : key.bit;
        keysHeld[key.flagByte] = uint8_t((keysHeld[key.flagByte] & ~key.bit) | pressed);
    }
}

void writeHeldKeys() {
    // Reached through the 4 GB limits, as every address is.
    uint8_t* bios = pointerAt(biosDataArea);
    uint8_t flags[3];
    for (int i = 0; i < 3; ++i) {
        const uint8_t old = bios[biosFlagOffsets[i]];
        flags[i] = uint8_t((old & ~keysSeen[i]) | (keysHeld[i] & keysSeen[i]));
    }
    // Either Ctrl, either Alt held: from both keys once one of them was seen.
    for (const EitherKey& key : eitherKeys) {
        if (((keysSeen[1] & key.leftBit) | (keysSeen[2] & key.bit)) == 0)
            continue;
        const bool held = ((flags[1] & key.leftBit) | (flags[2] & key.bit)) != 0;
        flags[0] = uint8_t((flags[0] & ~key.bit) | (held ? key.bit : 0));
    }
    flags[2] &= uint8_t(~lastPrefixBits);
    for (int i = 0; i < 3; ++i)
        bios[biosFlagOffsets[i]] = flags[i];
}

// What the machine has changed and not yet put back, for the end after a fault
// (dosEndAfterFault): the system's vectors 08h and 09h while the program's own are in place,
// a timer divisor other than the standard one, a mode other than text mode 03h, the blocks
// held.
uint32_t systemVectors[2];
bool vectorHooked[2];
bool timerChanged = false;
// The timer's counts of the program's ticks not yet passed on to the system (below 65,536),
// and the counts of one tick.
uint32_t passOnCount = 0;
uint32_t countsPerTick = 65536;
bool graphicsMode = false;
constexpr int blockCapacity = 8;
uint16_t heldBlocks[blockCapacity];

void noteBlock(uint16_t segment, uint16_t replaced) {
    for (uint16_t& held : heldBlocks) {
        if (held == replaced) {
            held = segment;
            return;
        }
    }
}

// Marks an InterruptVector that holds a far pointer of the system's in its context.
void systemRoutine(void*) {}

// The stub slot that serves a vector, or -1.
int slotOf(uint8_t vector) {
    if (vector == timerVector)
        return 0;
    if (vector == keyboardVector)
        return 1;
    return -1;
}

uint32_t stubPointer(int slot) {
    const auto entry = slot == 0 ? &dosTimerEntry : &dosKeyboardEntry;
    return farPointer(dosImageSegment, uint16_t(reinterpret_cast<uintptr_t>(entry)));
}

void freeDosBlock(uint16_t segment) {
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es" COPPERSTAR_AFTER_SYSTEM_CALL
                 : "+a"(ax)
                 : "r"(segment)
                 : "cc", "memory");
}

void setBiosVideoMode(uint8_t mode) {
    // Some video BIOSes do not keep BP, SI or DI.
    uint16_t ax = mode;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp" COPPERSTAR_AFTER_SYSTEM_CALL
                 : "+a"(ax)
                 :
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

} // namespace

void DosMachine::resizeProgramBlock(uint16_t paragraphs) {
    resizeOwnBlock(paragraphs);
}

uint8_t* DosMachine::allocateBlock(uint16_t paragraphs) {
    uint16_t segment = 0;
    if (!allocateDosBlock(paragraphs, segment))
        return nullptr;
    noteBlock(segment, 0);
    return pointerAt(uint32_t(segment) << 4);
}

void DosMachine::freeBlock(uint8_t* block) {
    const uint16_t segment = uint16_t(linearOf(block) >> 4);
    noteBlock(0, segment);
    freeDosBlock(segment);
}

void DosMachine::printText(const uint8_t* text) {
    printDollarText(text);
}

void DosMachine::terminateProgram() {}

void DosMachine::setVideoMode(uint8_t mode) {
    graphicsMode = mode != 0x03;
    setBiosVideoMode(mode);
}

void DosMachine::loadPalette(const uint8_t* palette) {
    outByte(dacIndexPort, 0);
    for (int i = 0; i < 768; ++i)
        outByte(dacDataPort, palette[i]);
}

#if defined(COPPERSTAR_FRAME_TIMES)
// The time in timer counts since the program's timer started: its ticks and the count of the
// current one. The measuring build runs the timer as a rate generator (mode 2) instead of a
// square wave, at the same rate, so that its count falls by one a count, once a tick.
uint32_t DosMachine::timerNow() const {
    for (;;) {
        const uint32_t ticks = dosTimerTicks;
        outByte(timerCommandPort, 0x00); // latch channel 0's count
        const uint32_t low = inByte(timerChannel0Port);
        const uint32_t high = inByte(timerChannel0Port);
        if (ticks == dosTimerTicks)
            return ticks * countsPerTick + (countsPerTick - (low | high << 8));
    }
}
#endif

void DosMachine::countFrame() {
    runCounts.lastFrameTick = dosTimerTicks;
    if (runCounts.framesShown++ == 0)
        runCounts.firstFrameTick = runCounts.lastFrameTick;
}

void DosMachine::waitRetraceStart() {
#if defined(COPPERSTAR_FRAME_TIMES)
    if (runCounts.framesShown > 2) {
        const uint32_t work = timerNow() - waitEnded;
        ++times.frames;
        times.workSum += work;
        times.workMost = work > times.workMost ? work : times.workMost;
        ++times.workHistogram[work / 64 < 255 ? work / 64 : 255];
    }
#endif
    ++runCounts.retracesWaited;
    // Each wait gives up after a limit, so that a display whose retrace bit never changes
    // cannot hold the machine for ever: the program's ticks (at 70 Hz, four are over 40 ms:
    // more than two refreshes of any VGA mode), or, before its timer runs, a count of reads
    // (over a second on a 386 at ISA speed).
    const uint32_t startTicks = dosTimerTicks;
    uint32_t reads = 0;
    auto waiting = [&] { return dosTimerTicks - startTicks < 4 && ++reads < 1u << 22; };
    while ((inByte(statusPort) & retraceBit) != 0 && waiting()) {
    }
    while ((inByte(statusPort) & retraceBit) == 0 && waiting()) {
    }
#if defined(COPPERSTAR_FRAME_TIMES)
    waitEnded = timerNow();
#endif
}

void DosMachine::presentFrame(const uint8_t* frame) {
    countFrame();
    // 16,000 moves of 4 bytes, 32-bit addressed from the image base.
    uint32_t source = reinterpret_cast<uintptr_t>(frame);
    uint32_t target = reinterpret_cast<uintptr_t>(pointerAt(videoMemory));
    uint32_t count = 16000;
    asm volatile("cld\n\t"
                 "rep movsl (%%esi), %%es:(%%edi)"
                 : "+S"(source), "+D"(target), "+c"(count)
                 :
                 : "memory");
}

void DosMachine::presentChanged(const uint8_t* frame, ScreenBox changed) {
#if defined(COPPERSTAR_FRAME_TIMES)
    const uint32_t presentStarted = timerNow();
#endif
    countFrame();
    if (changed.right < changed.left || changed.bottom < changed.top)
        return;
    // The box's lines, each from the double word that holds its left column to the one that
    // holds its right column: one loop of string moves, 32-bit addressed from the image base.
    const std::size_t left = std::size_t(changed.left) & ~std::size_t(3);
    const std::size_t words = (((std::size_t(changed.right) | 3u) + 1) - left) / 4;
    copyBoxLines(pointerAt(videoMemory), frame, std::size_t(changed.top) * screenWidth + left,
                 words, changed.bottom - changed.top + 1);
#if defined(COPPERSTAR_FRAME_TIMES)
    if (runCounts.framesShown > 3) {
        const uint32_t present = timerNow() - presentStarted;
        times.presentSum += present;
        times.presentMost = present > times.presentMost ? present : times.presentMost;
    }
#endif
}

void DosMachine::setTimerDivisor(uint8_t command, uint16_t divisor) {
#if defined(COPPERSTAR_FRAME_TIMES)
    if (command == timerCommandSquareWave)
        command = timerCommandSquareWave & ~0x02; // mode 2, the rate generator
#endif
    timerChanged = divisor != 0;
    countsPerTick = divisor == 0 ? 65536u : divisor;
    outByte(timerCommandPort, command);
    outByte(timerChannel0Port, uint8_t(divisor & 0xff));
    outByte(timerChannel0Port, uint8_t(divisor >> 8));
}

void DosMachine::endOfInterrupt() {
    // The end of one of the program's timer ticks: every 65,536 counts the tick goes on to the
    // system's handler, which advances DOS's time of day (and the floppy motor's countdown,
    // and calls 1Ch) at the system's own 18.2 Hz and ends the interrupt itself.
    if (dosInTimer != 0) {
        dosInTimer = 0;
        passOnCount += countsPerTick;
        if (passOnCount >= 65536) {
            passOnCount -= 65536;
            dosPassTick = 1;
            return;
        }
    }
    outByte(interruptControllerPort, endOfInterruptCommand);
}

uint8_t DosMachine::readScanCode() {
    const uint8_t scanCode = inByte(keyboardDataPort);
    followKey(scanCode);
    return scanCode;
}

void DosMachine::acknowledgeKey() {
    const uint8_t value = inByte(keyboardControlPort);
    outByte(keyboardControlPort, value | 0x80);
    outByte(keyboardControlPort, value);
}

InterruptVector DosMachine::readVector(uint8_t vector) {
    const uint32_t current = readLow32(uint16_t(vector * 4));
    const int slot = slotOf(vector);
    if (slot >= 0 && current == stubPointer(slot))
        return dosInterruptTargets[slot];
    return {&systemRoutine, reinterpret_cast<void*>(uintptr_t(current))};
}

void DosMachine::writeVector(uint8_t vector, InterruptVector handler) {
    const int slot = slotOf(vector);
    if (handler.routine == &systemRoutine) {
        if (vector == keyboardVector)
            writeHeldKeys();
        writeLow32(uint16_t(vector * 4), uint32_t(reinterpret_cast<uintptr_t>(handler.context)));
        if (slot >= 0)
            vectorHooked[slot] = false;
        return;
    }
    // A routine of the program's own: only the two vectors with an entry stub can reach one.
    if (slot < 0)
        return;
    if (!vectorHooked[slot]) {
        systemVectors[slot] = readLow32(uint16_t(vector * 4));
        vectorHooked[slot] = true;
        if (slot == 0)
            dosSystemTimer = systemVectors[0];
    }
    dosInterruptTargets[slot] = handler;
    writeLow32(uint16_t(vector * 4), stubPointer(slot));
}

void DosMachine::disableInterrupts() {
    asm volatile("cli" : : : "memory");
}

void DosMachine::enableInterrupts() {
    asm volatile("sti" : : : "memory");
}

} // namespace copperstar::dos

// A fault that flat real mode does not cure, at CS:IP faultAddress: the program cannot go on.
// The machine is given back as far as this layer changed it (the interrupt controller, the
// timer, vectors 08h and 09h, the text mode, the blocks), one line goes to standard error and
// the start-up code ends the program with the status returned.
extern "C" int dosEndAfterFault(uint32_t faultAddress) {
    using namespace copperstar::dos;
    // A fault inside an interrupt handler leaves its request in service: ended here.
    for (int i = 0; i < 8; ++i) {
        outByte(interruptControllerPort, 0x0b);
        if (inByte(interruptControllerPort) == 0)
            break;
        outByte(interruptControllerPort, endOfInterruptCommand);
    }
    outByte(interruptControllerPort, 0x0a);
    if (timerChanged) {
        outByte(timerCommandPort, 0x36);
        outByte(timerChannel0Port, 0);
        outByte(timerChannel0Port, 0);
        timerChanged = false;
    }
    for (int slot = 0; slot < 2; ++slot) {
        if (!vectorHooked[slot])
            continue;
        if (slot == 1)
            writeHeldKeys();
        writeLow32(uint16_t((slot == 0 ? copperstar::timerVector : copperstar::keyboardVector) * 4),
                   systemVectors[slot]);
        vectorHooked[slot] = false;
    }
    if (graphicsMode)
        setBiosVideoMode(0x03);
    for (uint16_t& held : heldBlocks) {
        if (held != 0)
            freeDosBlock(held);
        held = 0;
    }
    // "copperstar: processor fault at cccc:iiii; the program ends" and CR LF.
    static const char prefix[] = "copperstar: processor fault at ";
    static const char suffix[] = "; the program ends\r\n";
    uint8_t line[sizeof prefix + sizeof suffix + 9];
    int length = 0;
    for (const char* p = prefix; *p != '\0'; ++p)
        line[length++] = uint8_t(*p);
    for (int digit = 7; digit >= 0; --digit) {
        const uint8_t nibble = uint8_t((faultAddress >> (digit * 4)) & 15);
        line[length++] = uint8_t(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
        if (digit == 4)
            line[length++] = ':';
    }
    for (const char* p = suffix; *p != '\0'; ++p)
        line[length++] = uint8_t(*p);
    writeToHandle(2, line, uint16_t(length));
    return 1;
}
