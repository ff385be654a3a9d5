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

// The wait for a deadline (left ns from now) or a message: WAIT_OBJECT_0 at the deadline,
// WAIT_OBJECT_0 + 1 for a message, anything else for a failure. On the waitable timer where it is
// finer than the wait's own millisecond timeout; under Wine it is not (the Wine server keeps
// every timeout in whole milliseconds), and setting it is one more call into the server a frame,
// so the wait's timeout, rounded up, takes its place.
DWORD WindowsMachine::waitForDeadline(int64_t left) {
    if (timeoutsAsFine) {
        const DWORD woken = MsgWaitForMultipleObjectsEx(
            0, nullptr, DWORD((left + 999999) / 1000000), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_TIMEOUT)
            return WAIT_OBJECT_0;
        return woken == WAIT_OBJECT_0 ? WAIT_OBJECT_0 + 1 : WAIT_FAILED;
    }
    LARGE_INTEGER due{};
    due.QuadPart = -((left + 99) / 100); // relative, in 100 ns
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        Sleep(DWORD(left / 1000000));
        return WAIT_FAILED;
    }
    return MsgWaitForMultipleObjectsEx(1, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

// Sleeps until an absolute time of the performance counter; the window's messages that come
// meanwhile are taken at a safe point and the sleep goes on.
void WindowsMachine::sleepUntil(int64_t deadlineNs) {
    for (;;) {
        const int64_t left = deadlineNs - steadyClockNs();
        if (left <= 0)
            return;
        const DWORD woken = waitForDeadline(left);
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
