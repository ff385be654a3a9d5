#include <gtest/gtest.h>

#include <algorithm>

#include "machine/deadlines.h"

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

// A minute of frames from a host that wakes for each retrace up to 3 ms late, takes up to 3 ms
// more to show the frame and reads the timer's ticks half a millisecond of the program's work
// later, on a clock held back by the wake's lag and standing still while the frame is shown:
// the frames name each tick once, in order, except the one a frame repeats whenever the retrace
// (70.086 Hz) has gained a whole frame on the timer (70.0018 Hz), as on a PC. Timer and retrace
// start in phase, where the host's lateness would otherwise decide the side a tick falls on.
TEST(Deadlines, TheHostsLatenessDoesNotMoveATickAcrossTheRetrace) {
    for (const bool held : {true, false}) {
        PeriodicDeadlines retrace = retraceDeadlines(0);
        PeriodicDeadlines timer = timerDeadlines(0, 17045);
        uint64_t ticks = 0, first = 0, last = 0, repeated = 0, skipped = 0;
        uint32_t noise = 12345;
        for (int frame = 0; frame < 60 * 70; ++frame) {
            const int64_t due = nextDeadline(retrace);
            noise = noise * 1103515245u + 12345u;
            const int64_t woke = due + int64_t(noise >> 16) % 3'000'000;
            noise = noise * 1103515245u + 12345u;
            const int64_t shown = woke + int64_t(noise >> 16) % 3'000'000;
            takeDueEvents(retrace, woke);
            const int64_t lag = held ? lagAfterShowing(retraceLag(due, woke), woke, shown) : 0;
            ticks += takeDueEvents(timer, shown + 500'000 - lag);
            if (frame == 0)
                first = ticks;
            if (frame > 0 && ticks == last)
                ++repeated;
            else if (frame > 0 && ticks > last + 1)
                skipped += ticks - last - 1;
            last = ticks;
        }
        if (held) {
            EXPECT_EQ(skipped, 0u);
            // only the frames the retrace gained: 60 s at the 0.0838 Hz between the two rates
            EXPECT_EQ(repeated, uint64_t(60 * 70 - 1) - (last - first));
            EXPECT_LE(repeated, 6u);
        } else {
            EXPECT_GT(skipped, 0u); // what the lag is there for
        }
    }
    EXPECT_EQ(retraceLag(100, 90), 0); // early: nothing to hold back
    EXPECT_EQ(retraceLag(100, 100 + maxRetraceLagNs), maxRetraceLagNs);
    EXPECT_EQ(retraceLag(100, 101 + maxRetraceLagNs), 0); // a late frame stays late
    EXPECT_EQ(lagAfterShowing(1000, 50, 80), 1030);
    EXPECT_EQ(lagAfterShowing(maxRetraceLagNs - 10, 0, 30), maxRetraceLagNs);
}

} // namespace
} // namespace copperstar
