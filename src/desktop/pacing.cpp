// The desktop host's pacing: the steady clock, the display's vsync or the machine's own
// retrace, and the sleep between frames.
#include "desktop/host_machine.h"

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

int64_t HostMachine::clockNs() {
    return steadyClockNs();
}

// Sleeps until an absolute time of the steady clock (a signal only shortens the sleep).
void HostMachine::sleepUntil(int64_t deadlineNs) {
    if (deadlineNs <= steadyClockNs())
        return;
    timespec t{};
    t.tv_sec = time_t(deadlineNs / 1000000000);
    t.tv_nsec = long(deadlineNs % 1000000000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

bool HostMachine::pacedByDisplay() const {
    return vsyncReal && shown && !minimized;
}

// Does the renderer's present really wait for the display's retrace? Timed over a few
// presents of the cleared screen: where it does, they come one refresh of the display's mode
// apart, steadily. Where it does not (no vsync, a virtual display, a slow present that only
// looks like a wait) or the display does not tell its refresh rate, the machine keeps its own
// retrace instead and the presents no longer wait.
void HostMachine::probeVsync() {
    vsyncProbed = true;
    vsyncReal = false;
    if (renderer == nullptr)
        return; // a window surface: the machine's own retrace
    SDL_RendererInfo info{};
    SDL_DisplayMode display{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 &&
        (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
        SDL_GetWindowDisplayMode(window, &display) == 0 && display.refresh_rate > 0) {
        const int64_t period = 1000000000 / display.refresh_rate;
        constexpr int settle = 2;
        constexpr int timed = 6;
        int steady = 0;
        bool tooShort = false;
        int64_t previous = 0;
        for (int i = 0; i < settle + timed; ++i) {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderPresent(renderer);
            const int64_t now = steadyClockNs();
            if (i >= settle) {
                const int64_t interval = now - previous;
                tooShort = tooShort || interval < period * 6 / 10;
                if (interval >= period * 9 / 10 && interval <= period * 11 / 10)
                    ++steady;
            }
            previous = now;
            safePoint();
        }
        vsyncReal = !tooShort && steady >= timed - 2; // a missed refresh or two is allowed
        vsyncPeriodNs = period;
    }
    if (!vsyncReal)
        SDL_RenderSetVSync(renderer, 0);
    lastPresentNs = steadyClockNs();
}

void HostMachine::waitForRetrace() {
    if (!frameLoopSeen) {
        frameLoopSeen = true;
        if (quitBeforeLoop)
            requestQuit(); // taken at the safe point that ends the wait
    }
    if (!pacedByDisplay()) {
        // The next start of a virtual retrace; the process sleeps until then. The timer's
        // ticks that fall due meanwhile are counted from the clock when it wakes: they change
        // nothing the program can see before then, so they need no wake of their own.
        takeDueEvents(retrace, steadyClockNs());
        const int64_t target = nextDeadline(retrace);
        while (steadyClockNs() < target)
            sleepUntil(target);
        takeDueEvents(retrace, steadyClockNs());
    }
    // Where the display paces the loop, the present that follows waits for its retrace.
}

} // namespace copperstar
