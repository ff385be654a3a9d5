// Program entry in a web page. index.html runs the intro on the browser machine;
// index.html?tick=N shows the one frame for the state after N timer ticks and stops there.
// Each run is a fresh instance of the module, started by the page ("watch again" makes another),
// so every run begins with the program's own start-up on untouched memory.
#include <emscripten.h>

#include "frame/program.h"
#include "machine/headless.h"
#include "web/browser_machine.h"

namespace {

// The tick the page's address asks for (?tick=N, already reduced mod 512: the state repeats
// every 512 ticks), or -1 when it asks for none; and the tick a run starts from (?start=N, the
// same way, 0 without it). The page refuses a malformed value itself.
// clang-format off
EM_JS(int, pageStillTick, (), {
    return Module.copperstarPage.stillTick;
});
EM_JS(int, pageStartTick, (), {
    return Module.copperstarPage.startTick;
});
// clang-format on

copperstar::BrowserMachine* runningMachine = nullptr;
copperstar::ProgramState* runningState = nullptr;

int showStillFrame(uint32_t tick) {
    static copperstar::BrowserMachine machine(false);
    auto run = copperstar::startHeadless();
    if (run == nullptr)
        return 1;
    const uint8_t* frame = copperstar::renderTickFrame(*run, tick);
    machine.setVideoMode(copperstar::videoModeGraphics);
    machine.loadPalette(copperstar::headlessPalette(*run).data());
    machine.presentFrame(frame);
    copperstar::BrowserMachine::markPage("still");
    return 0;
}

} // namespace

int main() {
    const int tick = pageStillTick();
    if (tick >= 0)
        return showStillFrame(uint32_t(tick));

    static copperstar::BrowserMachine machine;
    static copperstar::ProgramState state;
    runningMachine = &machine;
    runningState = &state;
    machine.startAtTick(uint32_t(pageStartTick()));
    copperstar::BrowserMachine::markPage("running");
    return copperstar::runProgram(machine, state);
}

// The tick whose state the running program is in (its first angle: the tick mod 512), for the
// page's link to the frame on screen: Module._copperstarStateTick().
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t copperstarStateTick() {
    return runningState != nullptr ? runningState->animation.angleA : 0;
}

// Moves the running program n ticks on (n mod 512; -1 is one back): the page's steps while
// paused. Module._copperstarStepTicks(n).
extern "C" EMSCRIPTEN_KEEPALIVE void copperstarStepTicks(int n) {
    if (runningMachine != nullptr)
        runningMachine->raiseTicks(uint32_t(((n % 512) + 512) % 512));
}
