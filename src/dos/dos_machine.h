// DosMachine: the machine services on the PC itself, from real-mode MS-DOS. Every operation
// is the DOS call, BIOS call, port or table access it names; nothing is emulated.
#pragma once

#include "seam/machine_services.h"

namespace copperstar::dos {

// What the run showed, for COPSTAR /BENCH: the frames presented, the retrace waits, and the
// program's timer ticks (the timer's entries) at the first and the last frame.
struct RunCounts {
    uint32_t framesShown = 0;
    uint32_t retracesWaited = 0;
    uint32_t firstFrameTick = 0;
    uint32_t lastFrameTick = 0;
};

#if defined(COPPERSTAR_FRAME_TIMES)
// What a measuring build of the program (make dos-frame-times) adds: how long each frame's work
// took, from the end of one retrace wait to the start of the next, and the copy to the screen
// within it, in counts of the timer (1,193,182 a second). The first frames are left out.
struct FrameTimes {
    uint32_t frames = 0;
    uint32_t workMost = 0, workSum = 0;
    uint32_t presentMost = 0, presentSum = 0;
    uint16_t workHistogram[256] = {}; // frames by their work, in steps of 64 counts
};
#endif

class DosMachine final : public MachineServices {
  public:
    const RunCounts& counts() const { return runCounts; }
#if defined(COPPERSTAR_FRAME_TIMES)
    const FrameTimes& frameTimes() const {
        return times;
    }
#endif

    void resizeProgramBlock(uint16_t paragraphs) override;
    uint8_t* allocateBlock(uint16_t paragraphs) override;
    void freeBlock(uint8_t* block) override;
    void printText(const uint8_t* text) override;
    // Nothing to do here: DOS 4Ch does not return, so the start-up code makes the call with
    // the status the program returns right after this.
    void terminateProgram() override;

    void setVideoMode(uint8_t mode) override;
    void loadPalette(const uint8_t* palette) override;
    void waitRetraceStart() override;
    void presentFrame(const uint8_t* frame) override;
    // Only the lines of changed, each from the double word that holds its left column.
    void presentChanged(const uint8_t* frame, ScreenBox changed) override;

    void setTimerDivisor(uint8_t command, uint16_t divisor) override;
    void endOfInterrupt() override;
    uint8_t readScanCode() override;
    void acknowledgeKey() override;
    // A vector the program did not write comes back as a far pointer of the system's, which
    // writeVector puts back unchanged.
    InterruptVector readVector(uint8_t vector) override;
    void writeVector(uint8_t vector, InterruptVector handler) override;
    void disableInterrupts() override;
    void enableInterrupts() override;

  private:
    void countFrame();
    RunCounts runCounts;
#if defined(COPPERSTAR_FRAME_TIMES)
    uint32_t timerNow() const;
    FrameTimes times;
    uint32_t waitEnded = 0; // timerNow at the end of the last retrace wait
#endif
};

} // namespace copperstar::dos
