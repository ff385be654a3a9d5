// Program entry in a web page. index.html runs the intro on the browser machine;
// index.html?tick=N shows the one frame for the state after N timer ticks and stops there.
#include <emscripten.h>

#include "frame/headless.h"
#include "frame/program.h"
#include "web/browser_machine.h"

namespace {

// The tick asked for by the page's address, mod 512 (the state repeats every 512 ticks),
// or -1 when the address asks for none. Only plain decimal digits count.
// clang-format off
EM_JS(int, pageStillTick, (), {
    const value = new URLSearchParams(window.location.search).get("tick");
    if (value === null || value.length === 0)
        return -1;
    let tick = 0;
    for (const digit of value) {
        if (digit < "0" || digit > "9")
            return -1;
        tick = (tick * 10 + (digit.charCodeAt(0) - 48)) % 512;
    }
    return tick;
});
// clang-format on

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
    copperstar::BrowserMachine::markPage("running");
    return copperstar::runProgram(machine, state);
}
