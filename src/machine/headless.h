// Rendering a timer state without a display: the program's own start-up pieces and
// renderFrame on a quiet recording machine, for the capture tool, tests and benchmarks.
#pragma once

#include <cstdint>
#include <memory>

#include "data/frame_buffer.h"
#include "frame/program.h"
#include "machine/recording_machine.h"

namespace copperstar {

struct HeadlessRun {
    RecordingMachine machine{
        RecordingMachine::Options{.logOperations = false, .keepFrames = false}};
    ProgramState state;
};

// Cuts the program block, installs the handlers and prepares the blocks (step table,
// background, merged palette). nullptr when a block could not be obtained.
std::unique_ptr<HeadlessRun> startHeadless();

// Turns the angles to the state after tick timer ticks (angleA = tick mod 512, angleB = 2·tick
// mod 512; the state repeats every 512 ticks), copies the background over the back buffer and
// draws the frame. Returns the 64,000-byte frame, valid until the next call.
const uint8_t* renderTickFrame(HeadlessRun& run, uint32_t tick);

// The composed background (64,000 bytes) and the palette loaded into the display.
inline const uint8_t* headlessBackground(const HeadlessRun& run) {
    return run.state.backgroundBuffer;
}
inline const Palette& headlessPalette(const HeadlessRun& run) {
    return run.state.palette;
}

} // namespace copperstar
