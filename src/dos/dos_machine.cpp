#include "dos/dos_machine.h"

#include "dos/pc.h"

extern "C" {
// The interrupt entry stubs of the start-up code: each saves the registers, switches to the
// program's segments and its own interrupt stack, and calls routine(context) of its slot.
void dosTimerEntry();
void dosKeyboardEntry();
extern copperstar::InterruptVector dosInterruptTargets[2];
}

namespace copperstar::dos {

namespace {

constexpr uint16_t statusPort = 0x3da; // VGA input status register 1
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

} // namespace

void DosMachine::resizeProgramBlock(uint16_t paragraphs) {
    resizeOwnBlock(paragraphs);
}

uint8_t* DosMachine::allocateBlock(uint16_t paragraphs) {
    uint16_t segment = 0;
    if (!allocateDosBlock(paragraphs, segment))
        return nullptr;
    return pointerAt(uint32_t(segment) << 4);
}

void DosMachine::freeBlock(uint8_t* block) {
    const uint16_t segment = uint16_t(linearOf(block) >> 4);
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 :
                 : "a"(uint16_t(0x4900)), "r"(segment)
                 : "cc", "memory");
}

void DosMachine::printText(const uint8_t* text) {
    printDollarText(text);
}

void DosMachine::terminateProgram() {}

void DosMachine::setVideoMode(uint8_t mode) {
    // Some video BIOSes do not keep BP, SI or DI.
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 :
                 : "a"(uint16_t(mode))
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

void DosMachine::loadPalette(const uint8_t* palette) {
    outByte(dacIndexPort, 0);
    for (int i = 0; i < 768; ++i)
        outByte(dacDataPort, palette[i]);
}

void DosMachine::waitRetraceStart() {
    while ((inByte(statusPort) & retraceBit) != 0) {
    }
    while ((inByte(statusPort) & retraceBit) == 0) {
    }
}

void DosMachine::presentFrame(const uint8_t* frame) {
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

void DosMachine::setTimerDivisor(uint8_t command, uint16_t divisor) {
    outByte(timerCommandPort, command);
    outByte(timerChannel0Port, uint8_t(divisor & 0xff));
    outByte(timerChannel0Port, uint8_t(divisor >> 8));
}

void DosMachine::endOfInterrupt() {
    outByte(interruptControllerPort, endOfInterruptCommand);
}

uint8_t DosMachine::readScanCode() {
    return inByte(keyboardDataPort);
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
    if (handler.routine == &systemRoutine) {
        writeLow32(uint16_t(vector * 4), uint32_t(reinterpret_cast<uintptr_t>(handler.context)));
        return;
    }
    // A routine of the program's own: only the two vectors with an entry stub can reach one.
    const int slot = slotOf(vector);
    if (slot < 0)
        return;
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
