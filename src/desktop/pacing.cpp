// The desktop host's pacing: the steady clock, the display's vsync or the machine's own
// retrace, and the sleep between frames.
#include "desktop/desktop_machine.h"

#include <SDL.h>

#include <ctime>

#include "desktop/host_parts.h"
#include "windowed/present_probe.h"

namespace copperstar {

// The steady clock of every deadline: CLOCK_MONOTONIC, which the sleeps wait on too.
int64_t steadyClockNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The machine's clock: the steady clock, held back by how late the process woke for the last
// retrace (see retraceLag).
int64_t DesktopMachine::clockNs() {
    return steadyClockNs() - pacingState.lag.lagNs;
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

// The machine's own retrace starts with the machine.
void DesktopMachine::startPacing() {
    pacingState.retrace = retraceDeadlines(steadyClockNs());
}

// After each present of the renderer: a display that stops waiting (a hidden window, a changed
// setting) must not make the loop run free; after a run of presents far shorter than a refresh,
// the machine's own retrace takes over.
void DesktopMachine::notePresent() {
    const int64_t now = steadyClockNs();
    if (pacingState.vsyncReal) {
        pacingState.shortPresents = now - pacingState.lastPresentNs < pacingState.vsyncPeriodNs / 2
                                        ? pacingState.shortPresents + 1
                                        : 0;
        if (pacingState.shortPresents >= 8) {
            pacingState.vsyncReal = false;
            SDL_RenderSetVSync(displayState.renderer, 0);
        }
    }
    pacingState.lastPresentNs = now;
}

bool DesktopMachine::pacedByDisplay() const {
    return pacingState.vsyncReal && displayState.shown && !displayState.minimized;
}

// Does the renderer's present really wait for the display's retrace? Timed over a few
// presents of the cleared screen: where it does, they come one refresh of the display's mode
// apart, steadily. Where it does not (no vsync, a virtual display, a slow present that only
// looks like a wait) or the display does not tell its refresh rate, the machine keeps its own
// retrace instead and the presents no longer wait.
void DesktopMachine::probeVsync() {
    pacingState.vsyncProbed = true;
    pacingState.vsyncReal = false;
    if (displayState.renderer == nullptr)
        return; // a window surface: the machine's own retrace
    SDL_RendererInfo info{};
    SDL_DisplayMode display{};
    if (SDL_GetRendererInfo(displayState.renderer, &info) == 0 &&
        (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
        SDL_GetWindowDisplayMode(displayState.window, &display) == 0 && display.refresh_rate > 0) {
        const int64_t period = 1000000000 / display.refresh_rate;
        PresentProbe probe{};
        probe.periodNs = period;
        for (int i = 0; i < PresentProbe::presents; ++i) {
            SDL_SetRenderDrawColor(displayState.renderer, 0, 0, 0, 255);
            SDL_RenderClear(displayState.renderer);
            SDL_RenderPresent(displayState.renderer);
            notePresentTime(probe, steadyClockNs());
            safePoint();
        }
        pacingState.vsyncReal = presentsWaitForRefresh(probe);
        pacingState.vsyncPeriodNs = period;
    }
    if (!pacingState.vsyncReal)
        SDL_RenderSetVSync(displayState.renderer, 0);
    pacingState.lastPresentNs = steadyClockNs();
}

// The frame after the machine's own retrace has been shown since startNs: the machine's clock
// stands still meanwhile (see lagAfterShowing).
void DesktopMachine::frameShowingTook(int64_t startNs) {
    shownAfterRetrace(pacingState.lag, startNs, steadyClockNs());
}

void DesktopMachine::waitForRetrace() {
    if (!pacingState.frameLoopSeen) {
        pacingState.frameLoopSeen = true;
        if (inputState.quitBeforeLoop)
            requestQuit(); // taken at the safe point that ends the wait
    }
    if (!pacedByDisplay()) {
        // The next start of a virtual retrace; the process sleeps until then. The timer's
        // ticks that fall due meanwhile are counted from the machine's clock when it wakes: they
        // change nothing the program can see before then, so they need no wake of their own.
        takeDueEvents(pacingState.retrace, steadyClockNs());
        const int64_t target = nextDeadline(pacingState.retrace);
        while (steadyClockNs() < target)
            sleepUntil(target);
        const int64_t woke = steadyClockNs();
        takeDueEvents(pacingState.retrace, woke);
        wokeForRetrace(pacingState.lag, target, woke);
    } else {
        retraceOfTheDisplay(pacingState.lag);
    }
    // Where the display paces the loop, the present that follows waits for its retrace.
}

} // namespace copperstar
