// MachineServices: every service of the PC and its system that the program uses. The program
// talks to the machine through this seam only. Behind it stand the machines built on the PC
// model (machine/pc_machine.h: the desktop host, the browser, the recording machine of the
// tests and of the headless runs) and the DOS executable's machine on the real PC.
#pragma once

#include <cstdint>

#include "data/frame_buffer.h"

namespace copperstar {

// An interrupt vector: the routine the machine enters on the interrupt, and what it reaches.
struct InterruptVector {
    void (*routine)(void* context);
    void* context;
    bool operator==(const InterruptVector&) const = default;
};

constexpr uint8_t timerVector = 0x08;    // IRQ0
constexpr uint8_t keyboardVector = 0x09; // IRQ1

constexpr uint8_t videoModeGraphics = 0x13; // 320×200, 256 colours
constexpr uint8_t videoModeText = 0x03;     // 80×25 colour text

constexpr uint8_t scanCodeEscape = 0x01;   // ESC's make code (set 1)
constexpr uint8_t scanCodeBreakBit = 0x80; // a key's break code is its make code | 80h

constexpr uint8_t timerCommandSquareWave = 0x36; // channel 0, low then high byte, mode 3, binary
constexpr uint32_t timerInputHz = 1193180;

class MachineServices {
  public:
    virtual ~MachineServices() = default;

    // System memory, in paragraphs of 16 bytes.
    virtual void resizeProgramBlock(uint16_t paragraphs) = 0;
    // A block of that size, 16-byte aligned; nullptr when the system has no room.
    virtual uint8_t* allocateBlock(uint16_t paragraphs) = 0;
    virtual void freeBlock(uint8_t* block) = 0;
    // Writes the bytes before the first '$' to the console (code page 437, CR LF lines).
    virtual void printText(const uint8_t* text) = 0;
    // Ends the program; the caller returns straight out of the program after it.
    virtual void terminateProgram() = 0;

    // Display.
    virtual void setVideoMode(uint8_t mode) = 0;
    virtual void loadPalette(const uint8_t* palette) = 0; // paletteBytes, 6-bit values
    virtual void waitRetraceStart() = 0;
    virtual void presentFrame(const uint8_t* frame) = 0; // frameBufferBytes
    // presentFrame for a frame that differs from the one shown last only within changed. A
    // machine may show just that part; unless it says otherwise, it shows the whole frame.
    virtual void presentChanged(const uint8_t* frame, ScreenBox changed) {
        (void)changed;
        presentFrame(frame);
    }

    // Interval timer, interrupt controller, keyboard controller, vector table, interrupt flag.
    virtual void setTimerDivisor(uint8_t command, uint16_t divisor) = 0; // 0 counts as 65,536
    virtual void endOfInterrupt() = 0;
    virtual uint8_t readScanCode() = 0;
    virtual void acknowledgeKey() = 0;
    virtual InterruptVector readVector(uint8_t vector) = 0;
    virtual void writeVector(uint8_t vector, InterruptVector handler) = 0;
    virtual void disableInterrupts() = 0;
    virtual void enableInterrupts() = 0;
};

} // namespace copperstar
