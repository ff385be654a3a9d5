// The browser machine: the PC behind a web page. The display's animation frame is the
// vertical retrace, the page's monotonic clock drives timer channel 0, the page's key events
// reach the keyboard controller as PC scan codes (set 1) at every safe point, frames that differ
// from the one shown are drawn through the loaded colours into the page's canvas, and the
// console is the page's text screen, which takes the picture's place once the text mode is set. The
// operations and their safe points are PcMachine's; this file supplies only the page's side of
// them.
#pragma once

#include <array>
#include <cstdint>

#include "data/frame_buffer.h"
#include "machine/pc_machine.h"

namespace copperstar {

class BrowserMachine final : public PcMachine {
  public:
    // clockRuns: false for a still frame, where no tick and no key may change the state.
    explicit BrowserMachine(bool clockRuns = true);

    // Marks the page: "running", "still" or "ended" (read by the page's tests).
    static void markPage(const char* state);

    // A backlog of more ticks than this (half a second) means the page was not running, as
    // in a tab in the background: the clock starts afresh instead of catching up.
    static constexpr uint64_t maxTickBacklog = 35;

    // n further timer ticks, delivered at the next safe point (the page's steps while paused:
    // the state repeats every 512 ticks, so 511 steps one back).
    void raiseTicks(uint32_t n) { pc().raiseTimerTicks(n); }
    // The run starts n ticks on: they are raised at the first retrace, once the program's
    // handler has the timer.
    void startAtTick(uint32_t n) { startTicks = n; }

  private:
    int64_t clockNs() override;
    void takeKeys() override;
    void showMode(uint8_t mode) override;
    void showPalette() override;
    void waitForRetrace() override;
    void showFrame(const uint8_t* frame) override;
    void writeConsole(const uint8_t* text) override;
    void endProgram() override;

    bool keysRun;
    uint32_t startTicks = 0;
    std::array<uint32_t, paletteEntries> colourLookup{}; // the bytes R, G, B, A in memory
    std::array<uint32_t, frameBufferBytes> pixels{};     // the frame as the canvas takes it
    std::array<uint8_t, frameBufferBytes> lastFrame{};   // the colour indices last shown
    bool frameShown = false; // lastFrame is on the page, through the colours loaded now
};

} // namespace copperstar
