// The report's record of the ticks the frames shown name: repeats and skips counted and kept
// with their time, the first frame setting where times count from, the list bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "windowed/tick_record.h"

namespace copperstar {
namespace {

constexpr int64_t ms = 1000000;

TEST(TickRecord, RepeatsAndSkipsAreCountedWithTheirTime) {
    TickRecord r;
    // ticks 10 11 11 14 15 15, a frame every 14 ms from 1 s
    const uint64_t ticks[] = {10, 11, 11, 14, 15, 15};
    for (int i = 0; i < 6; ++i)
        noteTickShown(r, ticks[i], 1000 * ms + i * 14 * ms);
    EXPECT_EQ(r.frames, 6u);
    EXPECT_EQ(r.firstTick, 10u);
    EXPECT_EQ(r.lastTick, 15u);
    EXPECT_EQ(r.repeatedTicks, 2u);
    EXPECT_EQ(r.skippedTicks, 2u);

    char text[512] = {};
    std::FILE* f = fmemopen(text, sizeof text - 1, "w");
    ASSERT_NE(f, nullptr);
    writeTickRecord(f, r);
    std::fclose(f);
    EXPECT_EQ(std::string(text), "shown_frames 6\nfirst_tick 10\nlast_tick 15\n"
                                 "repeated_ticks 2\nskipped_ticks 2\nrepeated_at_ms 28\n"
                                 "skipped_at_ms 42 2\nrepeated_at_ms 70\n");
}

TEST(TickRecord, TheListOfTimesIsBoundedButTheCountsGoOn) {
    TickRecord r;
    for (int i = 0; i < 200; ++i)
        noteTickShown(r, 7, i * ms); // the same tick every frame
    EXPECT_EQ(r.repeatedTicks, 199u);
    EXPECT_EQ(r.irregularCount, r.irregular.size());
    EXPECT_EQ(r.irregular.back().atNs, int64_t(r.irregular.size()) * ms);
}

} // namespace
} // namespace copperstar
