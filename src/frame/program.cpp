// Program entry: start-up, the frame loop and shutdown, in their fixed order.
#include "frame/program.h"

#include <cstdio>
#include <cstring>

#include "data/blocks.h"
#include "data/packed_runs.h"
#include "raster/step_table.h"
#include "screen/background.h"

namespace copperstar {

namespace {

constexpr uint8_t firstFrameColour = 2;

void fillFrame(uint8_t* frame, uint8_t colour) {
    // 16,000 stores of the pattern colour·01010101h (the DOS runtime's memset stores double
    // words; a host's library does at least as well).
    std::memset(frame, colour, frameBufferBytes);
}

bool obtainBlock(ProgramState& state, uint8_t*& block, uint16_t paragraphs, const char* what) {
    block = state.machine->allocateBlock(paragraphs);
    if (block != nullptr)
        return true;
    std::fprintf(stderr, "copperstar: out of memory: no room for the %s (%u bytes)\n", what,
                 unsigned(paragraphs) * 16u);
    return false;
}

} // namespace

bool prepareBlocks(ProgramState& state) {
    uint8_t* stepBlock = nullptr;
    if (!obtainBlock(state, state.backBuffer, backBufferParagraphs, "back buffer"))
        return false;
    if (!obtainBlock(state, stepBlock, stepTableParagraphs, "step table"))
        return false;
    state.stepTable = reinterpret_cast<int16_t*>(stepBlock);
    buildStepTable(state.stepTable);
    if (!obtainBlock(state, state.backgroundBuffer, backgroundParagraphs, "background"))
        return false;
    std::memcpy(state.palette.data(), paletteBlock.data(), paletteBlock.size());
    // The title picture is carried packed; the back buffer holds it unpacked until the first
    // frame's fill.
    static_assert(titlePictureBytes <= backBufferParagraphs * 16u);
    unpackRuns(titlePicturePacked, titlePicturePackedBytes, state.backBuffer, titlePictureBytes);
    composeBackground(state.backgroundBuffer, state.backBuffer, state.palette);
    return true;
}

void releaseBlocks(ProgramState& state) {
    MachineServices& machine = *state.machine;
    if (state.backBuffer != nullptr)
        machine.freeBlock(state.backBuffer);
    if (state.backgroundBuffer != nullptr)
        machine.freeBlock(state.backgroundBuffer);
    if (state.stepTable != nullptr)
        machine.freeBlock(reinterpret_cast<uint8_t*>(state.stepTable));
    state.backBuffer = nullptr;
    state.backgroundBuffer = nullptr;
    state.stepTable = nullptr;
}

namespace {

// The background copied back over what the last frame drew: the lines of its box, each from
// the double word that holds the box's left column to the one that holds its right column.
void restoreBackground(ProgramState& state) {
    const ScreenBox box = state.drawnBox;
    if (box.right < box.left || box.bottom < box.top)
        return;
    const std::size_t left = std::size_t(box.left) & ~std::size_t(3);
    const std::size_t width = ((std::size_t(box.right) | 3u) + 1) - left;
    copyBoxLines(state.backBuffer, state.backgroundBuffer,
                 std::size_t(box.top) * screenWidth + left, width / 4, box.bottom - box.top + 1);
}

// The smallest box that holds both; an empty one adds nothing.
ScreenBox unionOf(ScreenBox a, ScreenBox b) {
    if (a.right < a.left || a.bottom < a.top)
        return b;
    if (b.right < b.left || b.bottom < b.top)
        return a;
    return ScreenBox{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                     a.right > b.right ? a.right : b.right,
                     a.bottom > b.bottom ? a.bottom : b.bottom};
}

} // namespace

int runProgram(MachineServices& machine, ProgramState& state) {
    state.machine = &machine;

    // Start-up.
    machine.resizeProgramBlock(programBlockParagraphs);
    installHandlers(state);
    if (!prepareBlocks(state)) {
        // No block, no intro: give the machine back as it was and leave with status 1.
        removeHandlers(state);
        releaseBlocks(state);
        machine.terminateProgram();
        return 1;
    }
    machine.setVideoMode(videoModeGraphics);
    machine.loadPalette(state.palette.data());
    fillFrame(state.backBuffer, firstFrameColour);
    state.quitRequested.store(0, std::memory_order_relaxed);

    // The frame loop: show the last frame, restore the background, draw the next one.
    const ObjectMesh mesh = builtInMesh();
    // What differs from the frame shown last: the whole first frame, then the boxes of the
    // faces of the frame before and of this one.
    ScreenBox changed = wholeScreen;
    do {
        machine.waitRetraceStart();
        machine.presentChanged(state.backBuffer, changed);
        const ScreenBox shown = state.drawnBox;
        restoreBackground(state);
        renderFrame(state, mesh, state.backBuffer);
        changed = unionOf(shown, state.drawnBox);
    } while (state.quitRequested.load(std::memory_order_relaxed) == 0);

    // Shutdown.
    removeHandlers(state);
    machine.setVideoMode(videoModeText);
    releaseBlocks(state);
    machine.printText(closingText);
    machine.terminateProgram();
    return 0;
}

} // namespace copperstar
