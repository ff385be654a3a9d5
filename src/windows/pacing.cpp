// The Windows machine's pacing: the performance counter, the sleep on it, and the compositor's
// frame where it paces the frames (the machine's own retrace is WindowedMachine's).
#include "windows/windows_machine.h"

#include <dwmapi.h>

#include "windows/host_parts.h"

namespace copperstar {

int64_t steadyClockNs() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Split so that the product stays in range for years of uptime.
    const int64_t seconds = now.QuadPart / frequency;
    const int64_t rest = now.QuadPart % frequency;
    return seconds * 1000000000 + rest * 1000000000 / frequency;
}

int64_t WindowsMachine::steadyNs() {
    return steadyClockNs();
}

// Does DwmFlush wait for the compositor's frame? Timed over a few calls: where it does, they come
// one refresh of the display apart, steadily. Where it does not (no compositor, Windows 7 with
// composition off, a system that answers at once) the machine keeps its own retrace.
bool WindowsMachine::probeDisplayRetrace() {
    BOOL composing = FALSE;
    DWM_TIMING_INFO timing{};
    timing.cbSize = sizeof timing;
    if (DwmIsCompositionEnabled(&composing) != S_OK || !composing ||
        DwmGetCompositionTimingInfo(nullptr, &timing) != S_OK ||
        timing.rateRefresh.uiNumerator == 0)
        return false;
    const int64_t period =
        int64_t(timing.rateRefresh.uiDenominator) * 1000000000 / timing.rateRefresh.uiNumerator;
    return presentsPace(period, [] { return DwmFlush() == S_OK; });
}

// Sleeps until an absolute time of the performance counter; the window's messages that come
// meanwhile are taken at a safe point and the sleep goes on.
void WindowsMachine::sleepUntil(int64_t deadlineNs) {
    for (;;) {
        const int64_t left = deadlineNs - steadyClockNs();
        if (left <= 0)
            return;
        LARGE_INTEGER due{};
        due.QuadPart = -((left + 99) / 100); // relative, in 100 ns
        if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(DWORD(left / 1000000));
            return;
        }
        const DWORD woken =
            MsgWaitForMultipleObjectsEx(1, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0 + 1) {
            messagesWaiting = true;
            safePoint();
        } else if (woken == WAIT_OBJECT_0) {
            // The wait has looked at the queue as it woke: no message had come, so the next
            // look at it is due a millisecond from now, not at the next safe point (each look
            // is a call into the system, and under Wine one into its server).
            lastPumpNs = steadyClockNs();
        } else {
            return;
        }
    }
}

// The compositor's frame: its instant is when DwmFlush returns.
bool WindowsMachine::waitForDisplayRetrace() {
    return DwmFlush() == S_OK;
}

} // namespace copperstar
