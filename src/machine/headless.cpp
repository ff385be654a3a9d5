#include "machine/headless.h"

#include <cstring>

#include "data/tables.h"

namespace copperstar {

std::unique_ptr<HeadlessRun> startHeadless() {
    auto run = std::make_unique<HeadlessRun>();
    ProgramState& state = run->state;
    state.machine = &run->machine;
    run->machine.resizeProgramBlock(programBlockParagraphs);
    installHandlers(state);
    if (!prepareBlocks(state)) {
        removeHandlers(state);
        releaseBlocks(state);
        return nullptr;
    }
    return run;
}

const uint8_t* renderTickFrame(HeadlessRun& run, uint32_t tick) {
    // The timer handler alone turns the angles. Both started at 0 and angleB moves twice as
    // fast, so angleA tells the ticks delivered so far, mod 512: raise as many further ticks
    // as bring it to the wanted state.
    ProgramState& state = run.state;
    const uint32_t target = tick % angleUnitsPerTurn;
    const uint32_t ahead =
        (target + angleUnitsPerTurn - state.animation.angleA) % angleUnitsPerTurn;
    if (ahead > 0)
        run.machine.raiseTicks(ahead);

    std::memcpy(state.backBuffer, state.backgroundBuffer, frameBufferBytes);
    renderFrame(state, builtInMesh(), state.backBuffer);
    return state.backBuffer;
}

} // namespace copperstar
