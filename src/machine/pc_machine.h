// PcMachine: the machine services written once, on the PC model. Every way of running that
// models the PC (the desktop host, the browser, the recording machine of the tests) is a
// PcMachine and supplies only what differs: its clock, its keys, how a mode, a palette and a
// frame are shown, how it waits for the retrace, where console text goes, and (the recording
// machine) an observer of every operation.
//
// The safe-point rule lives here and nowhere else: every operation the program enters is a safe
// point, except the three an interrupt handler makes (endOfInterrupt, readScanCode,
// acknowledgeKey) and terminateProgram; waitRetraceStart is one on both sides of its wait, and a
// host may call safePoint() while it waits. At a safe point the ticks that have fallen due on
// the host's clock and the keys that have reached the host go to the PC model, then every
// interrupt that is due and allowed runs, on the program's thread. disableInterrupts takes its
// safe point before it clears the flag and enableInterrupts after it sets it again, so that no
// interrupt runs inside a disable/enable window.
#pragma once

#include <cstdint>

#include "data/frame_buffer.h"
#include "machine/deadlines.h"
#include "machine/pc_model.h"
#include "seam/machine_services.h"

namespace copperstar {

// The operations of the machine services, as an observer of them names them.
enum class Operation : uint8_t {
    resizeProgramBlock,
    allocateBlock,
    freeBlock,
    printText,
    terminateProgram,
    setVideoMode,
    loadPalette,
    waitRetraceStart,
    presentFrame,
    setTimerDivisor,
    endOfInterrupt,
    readScanCode,
    acknowledgeKey,
    readVector,
    writeVector,
    disableInterrupts,
    enableInterrupts,
};

const char* operationName(Operation op);

class PcMachine : public MachineServices {
  public:
    explicit PcMachine(uint32_t memoryParagraphs = PcModel::defaultMemoryParagraphs);

    PcModel& pc() { return model; }
    const PcModel& pc() const { return model; }
    uint8_t videoMode() const { return mode; }
    const Palette& displayPalette() const { return dac; } // as last loaded, 6-bit values

    // The ticks due on the host's clock and the keys that have reached the host go to the PC
    // model, then every interrupt that is due and allowed runs. Does nothing while an interrupt
    // routine runs.
    void safePoint();

    void resizeProgramBlock(uint16_t paragraphs) final;
    uint8_t* allocateBlock(uint16_t paragraphs) final;
    void freeBlock(uint8_t* block) final;
    void printText(const uint8_t* text) final;
    void terminateProgram() final;
    void setVideoMode(uint8_t mode) final;
    void loadPalette(const uint8_t* palette) final;
    void waitRetraceStart() final;
    void presentFrame(const uint8_t* frame) final;
    void setTimerDivisor(uint8_t command, uint16_t divisor) final;
    void endOfInterrupt() final;
    uint8_t readScanCode() final;
    void acknowledgeKey() final;
    InterruptVector readVector(uint8_t vector) final;
    void writeVector(uint8_t vector, InterruptVector handler) final;
    void disableInterrupts() final;
    void enableInterrupts() final;

  protected:
    // From now on timer channel 0 counts on the host's clock (clockNs): its ticks fall due on
    // absolute deadlines, divisor / 1,193,180 s apart, counted afresh at every divisor write.
    // A backlog of more than tickBacklogLimit ticks (0: no limit) means the host was not
    // running: the count starts afresh with one tick instead of catching up. Before this, and
    // on a machine that never calls it, only the ticks raised on the PC model reach the timer.
    void startClock(uint64_t tickBacklogLimit = 0);

    // What a way of running supplies; each does nothing unless the host says otherwise.
    virtual int64_t clockNs() { return 0; } // the host's steady clock, in nanoseconds
    virtual void takeKeys() {}              // the key events that arrived, into pc()
    virtual void observe(Operation, uint32_t /*first*/, uint32_t /*second*/) {}
    virtual void showMode(uint8_t /*mode*/) {}
    virtual void showPalette() {}                       // displayPalette() has changed
    virtual void waitForRetrace() {}                    // returns at the start of the next retrace
    virtual void showFrame(const uint8_t* /*frame*/) {} // frameBufferBytes of colour indices
    virtual void writeConsole(const uint8_t* /*text*/) {} // up to the first '$'
    virtual void endProgram() {}
    virtual void timerRestarted(int64_t /*nowNs*/) {} // after a divisor write, on clockNs

  private:
    PcModel model;
    uint8_t mode = videoModeText;
    Palette dac{};

    bool clockRuns = false;
    uint64_t backlogLimit = 0;
    PeriodicDeadlines timerTicks; // timer channel 0 on the host's clock
};

} // namespace copperstar
