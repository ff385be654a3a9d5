#include "machine/deadlines.h"

namespace copperstar {

PeriodicDeadlines timerDeadlines(int64_t nowNs, uint32_t divisor) {
    // One period is divisor / 1,193,180 s = divisor · 50,000,000 / 59,659 ns.
    return {nowNs, int64_t(divisor) * 50000000, 59659, 0};
}

PeriodicDeadlines retraceDeadlines(int64_t nowNs) {
    // One frame is 359,200 / 25,175,000 s; 1,007 frames are exactly 14.368 s.
    return {nowNs, 14368000000, 1007, 0};
}

uint64_t takeDueEvents(PeriodicDeadlines& d, int64_t nowNs) {
    int64_t elapsed = nowNs - d.startNs;
    if (elapsed < 0)
        return 0;
    // Whole cycles move the start on, so the products below stay small.
    while (elapsed >= d.cycleNs) {
        d.startNs += d.cycleNs;
        elapsed -= d.cycleNs;
        d.counted -= d.cyclePeriods;
    }
    const int64_t due = elapsed * d.cyclePeriods / d.cycleNs;
    if (due <= d.counted)
        return 0;
    const uint64_t fresh = uint64_t(due - d.counted);
    d.counted = due;
    return fresh;
}

int64_t nextDeadline(const PeriodicDeadlines& d) {
    const int64_t k = d.counted + 1;
    return d.startNs + (k * d.cycleNs + d.cyclePeriods - 1) / d.cyclePeriods;
}

} // namespace copperstar
