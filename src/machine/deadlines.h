// Periodic events on absolute deadlines of a steady clock, in integer nanoseconds. A period is
// given as an exact ratio, cycleNs nanoseconds for every cyclePeriods periods, so that event k
// falls at start + ceil(k · cycleNs / cyclePeriods) for ever and the average rate never drifts.
#pragma once

#include <cstdint>

namespace copperstar {

struct PeriodicDeadlines {
    int64_t startNs = 0;      // time of event 0 (moved on by whole cycles)
    int64_t cycleNs = 1;      // nanoseconds of one cycle
    int64_t cyclePeriods = 1; // periods in one cycle
    int64_t counted = 0;      // events counted since startNs
};

// The interval timer: 1,193,180 ÷ divisor events a second (divisor 1-65,536), starting at nowNs.
PeriodicDeadlines timerDeadlines(int64_t nowNs, uint32_t divisor);
// The retrace of the 320×200×256 mode: 25.175 MHz ÷ (800 × 449 dots) ≈ 70.086 Hz.
PeriodicDeadlines retraceDeadlines(int64_t nowNs);

// How many events have fallen due since the last call (all of them up to nowNs, inclusive).
uint64_t takeDueEvents(PeriodicDeadlines& d, int64_t nowNs);
// The time of the next event that has not been counted yet.
int64_t nextDeadline(const PeriodicDeadlines& d);

// A host sleeps until its machine's retrace and wakes a little after it (by a timer's grain, up
// to a millisecond or more). The machine's clock is then held back by that much until the next
// retrace, so that its timer ticks fall on the same side of each retrace as on a PC: without
// it, a tick due just after a retrace is counted before the frame drawn at it whenever the wake
// comes late, and the frames show that tick twice and skip the one before. A wake later than
// half a timer tick is a late frame, and the clock is not held back for it.
constexpr int64_t maxRetraceLagNs = 7'000'000;
constexpr int64_t retraceLag(int64_t retraceNs, int64_t wokeNs) {
    const int64_t lag = wokeNs - retraceNs;
    return lag > 0 && lag <= maxRetraceLagNs ? lag : 0;
}
// Showing the frame after that retrace is the host's work, which takes none of the machine's
// time (as a VGA's scan-out takes none of a PC's): the lag grows by it, to the same bound.
constexpr int64_t lagAfterShowing(int64_t lagNs, int64_t startNs, int64_t endNs) {
    const int64_t lag = lagNs + (endNs > startNs ? endNs - startNs : 0);
    return lag < maxRetraceLagNs ? lag : maxRetraceLagNs;
}

// A windowed host's machine clock: its steady clock less lagNs.
struct RetraceLag {
    int64_t lagNs = 0;
    bool held = false; // the last retrace was the host's own wake, not the display's
};
// The host woke at wokeNs for its own retrace due at retraceNs.
constexpr void wokeForRetrace(RetraceLag& r, int64_t retraceNs, int64_t wokeNs) {
    r = {retraceLag(retraceNs, wokeNs), true};
}
// The display's retrace paced the frame (its instant is the host's wake): nothing held back.
constexpr void retraceOfTheDisplay(RetraceLag& r) {
    r = {};
}
// The host showed the frame from startNs to endNs.
constexpr void shownAfterRetrace(RetraceLag& r, int64_t startNs, int64_t endNs) {
    if (r.held)
        r.lagNs = lagAfterShowing(r.lagNs, startNs, endNs);
}

} // namespace copperstar
