// The browser machine: the PC behind a web page. The display's animation frame is the
// vertical retrace, the page's monotonic clock drives timer channel 0 on absolute deadlines,
// the page's key events reach the keyboard controller as PC scan codes (set 1), frames are
// drawn through the loaded colours into the page's canvas, and the console is a monospace
// block that takes the canvas's place once the text mode is set.
//
// Interrupts are delivered at safe points, as in every machine built on the PC model: when
// the program enters one of the operations below, and on both sides of the wait for the
// retrace, which is where the program gives control back to the browser.
#pragma once

#include <array>
#include <cstdint>

#include "platform/deadlines.h"
#include "platform/machine_services.h"
#include "platform/pc_model.h"

namespace copperstar {

class BrowserMachine final : public MachineServices {
  public:
    // clockRuns: false for a still frame, where no tick and no key may change the state.
    explicit BrowserMachine(bool clockRuns = true);

    PcModel& pc() { return model; }

    // Marks the page: "running", "still" or "ended" (read by the page's tests).
    static void markPage(const char* state);

    void resizeProgramBlock(uint16_t paragraphs) override;
    uint8_t* allocateBlock(uint16_t paragraphs) override;
    void freeBlock(uint8_t* block) override;
    void printText(const uint8_t* text) override;
    void terminateProgram() override;
    void setVideoMode(uint8_t mode) override;
    void loadPalette(const uint8_t* palette) override;
    void waitRetraceStart() override;
    void presentFrame(const uint8_t* frame) override;
    void setTimerDivisor(uint8_t command, uint16_t divisor) override;
    void endOfInterrupt() override;
    uint8_t readScanCode() override;
    void acknowledgeKey() override;
    InterruptVector readVector(uint8_t vector) override;
    void writeVector(uint8_t vector, InterruptVector handler) override;
    void disableInterrupts() override;
    void enableInterrupts() override;

    // A backlog of more ticks than this (half a second) means the page was not running, as
    // in a tab in the background: the clock starts afresh instead of catching up.
    static constexpr uint64_t maxTickBacklog = 35;

  private:
    void service(); // reads the clock and the keys, then delivers what is due
    void pollClock();
    void pollKeys();
    void restartClock(); // the timer's count starts afresh now

    PcModel model;
    bool clockRuns;
    uint8_t mode = videoModeText;

    // Timer channel 0 on absolute deadlines of the page's clock: tick k falls due at
    // start + k · divisor / 1,193,180 s, whatever the display's rate.
    PeriodicDeadlines timerTicks;

    std::array<uint32_t, 256> colourLookup{}; // RGBA bytes in memory order, alpha 255
    std::array<uint32_t, 64000> pixels{};     // the frame as the canvas takes it
};

} // namespace copperstar
