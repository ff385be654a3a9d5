// A small model of the PC behind the machine services: system memory in paragraphs, the
// interrupt vector table with the system's own power-on handlers, interval timer channel 0,
// the interrupt controller, the keyboard controller and the processor's interrupt flag.
//
// Interrupts are delivered at safe points: the machine (PcMachine) calls deliverInterrupts()
// whenever the program enters one of its operations (and while it waits), never in the middle
// of the program's own code. Handlers therefore run on the program's thread, to completion, with
// the interrupt flag clear, and never inside a disableInterrupts/enableInterrupts window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "seam/machine_services.h"

namespace copperstar {

class PcModel {
  public:
    static constexpr uint32_t defaultMemoryParagraphs = 40960; // 640 KiB

    // memoryParagraphs: the conventional memory left to the program and its blocks.
    explicit PcModel(uint32_t memoryParagraphs = defaultMemoryParagraphs);
    ~PcModel();
    PcModel(const PcModel&) = delete;
    PcModel& operator=(const PcModel&) = delete;

    // System memory.
    void resizeProgramBlock(uint16_t paragraphs);
    uint8_t* allocateBlock(uint16_t paragraphs); // nullptr when there is no room
    void freeBlock(uint8_t* block);
    std::size_t blocksInUse() const { return blocks.size(); }
    bool ownsBlock(const uint8_t* block) const; // handed out and not yet freed
    uint32_t freeParagraphs() const;

    // Processor interrupt flag.
    void disableInterrupts() { interruptFlag = false; }
    void enableInterrupts() { interruptFlag = true; }

    // Vector table.
    InterruptVector readVector(uint8_t vector) const { return vectors[vector]; }
    void writeVector(uint8_t vector, InterruptVector handler) { vectors[vector] = handler; }
    InterruptVector powerOnVector(uint8_t vector) const;

    // Interval timer channel 0.
    void setTimerDivisor(uint8_t command, uint16_t divisor);
    uint32_t timerDivisor() const { return divisor; } // 0 is reported as 65,536
    uint8_t timerCommand() const { return command; }
    uint64_t divisorChanges() const { return divisorChangeCount; }
    // Requests n further ticks of IRQ0; each is delivered as its own interrupt.
    void raiseTimerTicks(uint32_t n) { pendingTicks += n; }
    uint64_t pendingTimerTicks() const { return pendingTicks; }
    uint64_t deliveredTimerTicks() const { return ticksDelivered; }
    // The ticks delivered to a handler other than the system's own: the program's.
    uint64_t programTimerTicks() const { return ticksToProgram; }
    // The program's ticks passed on to the system's handler. As the machines' timer entry does
    // on the PC, the end of each of the program's timer interrupts adds the divisor to a count;
    // each time the count crosses 65,536 the tick goes on to the system's power-on handler,
    // which advances the time of day and ends the interrupt itself. So the system's clock keeps
    // its 18.2 Hz while the program's handler takes a faster rate.
    uint64_t timerTicksPassedOn() const { return ticksPassedOn; }

    // Interrupt controller.
    void endOfInterrupt();

    // Keyboard controller: scan codes wait in its queue and are raised on IRQ1 one at a time.
    // A full queue drops the arriving code, except an ESC press (make code 01h): that takes the
    // place of the newest queued code that is not an ESC press, so a real ESC is never the
    // code a burst of keys pushes out. false when the code was dropped (for an ESC press: only
    // when every queued code is one already).
    bool pressScanCode(uint8_t code);
    // A quit request (the host's window closed, a quit signal): an ESC press, make then break,
    // that needs no room in the queue. The controller delivers it before any queued code as
    // soon as it holds none. Requests made before the program has acknowledged that make code
    // are the same request.
    void requestQuit();
    bool quitPending() const { return quitPress || quitRelease; }
    uint8_t readScanCode() const { return outputByte; }
    void acknowledgeKey(); // port 61h strobe: frees the controller for the next key
    std::size_t queuedScanCodes() const { return queueCount; }

    // Runs every interrupt that is due and may be delivered now.
    void deliverInterrupts();
    // True while an interrupt routine runs.
    bool inInterrupt() const { return servicing; }

    // The system's own state, kept by its power-on handlers.
    uint32_t timeOfDayTicks() const { return timeOfDay; }
    const std::vector<uint8_t>& keyboardBuffer() const { return storedKeys; }

  private:
    static void systemTimerHandler(void* context);
    static void systemKeyboardHandler(void* context);
    void loadNextScanCode();

    struct Block {
        uint8_t* data;
        uint16_t paragraphs;
    };

    uint32_t memoryParagraphs;
    uint32_t programParagraphs = 0;
    std::vector<Block> blocks;

    bool interruptFlag = true;
    std::array<InterruptVector, 256> vectors{};

    uint8_t command = 0;
    uint32_t divisor = 65536;
    uint64_t divisorChangeCount = 0;
    uint64_t pendingTicks = 0;
    uint64_t ticksDelivered = 0;
    uint64_t ticksToProgram = 0;
    uint64_t ticksPassedOn = 0;
    uint32_t passOnCount = 0; // counts of the program's ticks not yet passed on, below 65,536
    bool programTick = false; // the tick in service is the program's and not yet ended

    bool timerInService = false;
    bool keyboardInService = false;
    bool keyboardRequest = false;
    bool delivering = false;
    bool servicing = false;

    static constexpr std::size_t queueCapacity = 64;
    std::array<uint8_t, queueCapacity> queue{};
    std::size_t queueHead = 0;
    std::size_t queueCount = 0;
    bool outputFull = false;
    uint8_t outputByte = 0;
    bool quitPress = false;   // a quit request's make code waits
    bool quitRelease = false; // its break code waits

    uint32_t timeOfDay = 0;
    std::vector<uint8_t> storedKeys;
};

} // namespace copperstar
