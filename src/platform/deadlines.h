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

} // namespace copperstar
