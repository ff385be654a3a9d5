#include <gtest/gtest.h>

#include <algorithm>

#include "platform/deadlines.h"

namespace copperstar {
namespace {

constexpr int64_t second = 1000000000;

TEST(Deadlines, TimerTicksNeverDriftFromTheDivisorsRate) {
    // However irregular the calls, the count after t seconds is floor(t · 1,193,180 / divisor).
    for (uint32_t divisor : {17045u, 65536u, 1u}) {
        const int64_t start = 123456789;
        PeriodicDeadlines timer = timerDeadlines(start, divisor);
        uint64_t total = 0;
        int64_t t = start;
        for (int64_t s = 1; s <= 400000; s += 1 + s / 7) { // steps from 1 s to hours
            // In the first minute, calls a few milliseconds apart.
            while (s <= 60 && divisor != 1 && t < start + s * second) {
                t = std::min(t + 3333333 + (t % 7) * 1000000, start + s * second);
                total += takeDueEvents(timer, t);
            }
            t = start + s * second;
            total += takeDueEvents(timer, t);
            ASSERT_EQ(total, uint64_t(s) * 1193180u / divisor) << divisor << " at " << s << " s";
        }
    }
}

TEST(Deadlines, NextDeadlineIsTheInstantTheNextEventFalls) {
    PeriodicDeadlines timer = timerDeadlines(0, 17045);
    // 17,045 / 1,193,180 s = 14,285,355.1 ns: the first tick falls at 14,285,356 ns.
    EXPECT_EQ(nextDeadline(timer), 14285356);
    EXPECT_EQ(takeDueEvents(timer, 14285355), 0u);
    EXPECT_EQ(takeDueEvents(timer, 14285356), 1u);
    EXPECT_EQ(takeDueEvents(timer, 14285356), 0u);
    for (int i = 0; i < 200000; ++i) { // across several whole cycles
        const int64_t next = nextDeadline(timer);
        ASSERT_EQ(takeDueEvents(timer, next - 1), 0u) << i;
        ASSERT_EQ(takeDueEvents(timer, next), 1u) << i;
    }
    EXPECT_EQ(takeDueEvents(timer, -5), 0u); // a clock before the start counts nothing
}

TEST(Deadlines, RetraceOfTheGraphicsModeAt70086MilliHertz) {
    PeriodicDeadlines retrace = retraceDeadlines(1000);
    EXPECT_EQ(nextDeadline(retrace), 1000 + 14268124); // 359,200 / 25,175,000 s, rounded up
    EXPECT_EQ(takeDueEvents(retrace, 1000 + second), 70u);
    EXPECT_EQ(takeDueEvents(retrace, 1000 + 14368000000), 1007u - 70u);
    EXPECT_EQ(takeDueEvents(retrace, 1000 + 3600 * second), 252310u - 1007u); // 70.0863 Hz
}

} // namespace
} // namespace copperstar
