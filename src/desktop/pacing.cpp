// The desktop host's pacing: the steady clock, the sleep on it, and the display's vsync where
// it really paces the frames (the machine's own retrace is WindowedMachine's).
#include "desktop/desktop_machine.h"

#include <SDL.h>

#include <ctime>

#include "desktop/host_parts.h"

namespace copperstar {

// The steady clock of every deadline: CLOCK_MONOTONIC, which the sleeps wait on too.
int64_t steadyClockNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t DesktopMachine::steadyNs() {
    return steadyClockNs();
}

// Sleeps until an absolute time of the steady clock (a signal only shortens the sleep).
void DesktopMachine::sleepUntil(int64_t deadlineNs) {
    if (deadlineNs <= steadyClockNs())
        return;
    timespec t{};
    t.tv_sec = time_t(deadlineNs / 1000000000);
    t.tv_nsec = long(deadlineNs % 1000000000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

// After each present of the renderer: a display that stops waiting (a hidden window, a changed
// setting) must not make the loop run free; after a run of presents far shorter than a refresh,
// the machine's own retrace takes over.
void DesktopMachine::notePresent() {
    const int64_t now = steadyClockNs();
    if (displayPaces()) {
        pacingState.shortPresents = now - pacingState.lastPresentNs < pacingState.vsyncPeriodNs / 2
                                        ? pacingState.shortPresents + 1
                                        : 0;
        if (pacingState.shortPresents >= 8) {
            displayStopsPacing();
            SDL_RenderSetVSync(displayState.renderer, 0);
        }
    }
    pacingState.lastPresentNs = now;
}

// Does the renderer's present really wait for the display's retrace? Timed over a few
// presents of the cleared screen: where it does, they come one refresh of the display's mode
// apart, steadily. Where it does not (no vsync, a virtual display, a slow present that only
// looks like a wait) or the display does not tell its refresh rate, the machine keeps its own
// retrace instead and the presents no longer wait.
bool DesktopMachine::probeDisplayRetrace() {
    if (displayState.renderer == nullptr)
        return false; // a window surface: the machine's own retrace
    bool paces = false;
    SDL_RendererInfo info{};
    SDL_DisplayMode display{};
    if (SDL_GetRendererInfo(displayState.renderer, &info) == 0 &&
        (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
        SDL_GetWindowDisplayMode(displayState.window, &display) == 0 && display.refresh_rate > 0) {
        const int64_t period = 1000000000 / display.refresh_rate;
        paces = presentsPace(period, [this] {
            SDL_SetRenderDrawColor(displayState.renderer, 0, 0, 0, 255);
            SDL_RenderClear(displayState.renderer);
            SDL_RenderPresent(displayState.renderer);
            return true;
        });
        pacingState.vsyncPeriodNs = period;
    }
    if (!paces)
        SDL_RenderSetVSync(displayState.renderer, 0);
    pacingState.lastPresentNs = steadyClockNs();
    return paces;
}

} // namespace copperstar
