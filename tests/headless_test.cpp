// The headless renderer: a timer state turned by raised ticks, drawn with the program's own
// start-up and frame code.
#include "machine/headless.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace copperstar {
namespace {

std::vector<uint8_t> frameAt(HeadlessRun& run, uint32_t tick) {
    const uint8_t* frame = renderTickFrame(run, tick);
    return {frame, frame + frameBufferBytes};
}

TEST(Headless, TicksTurnTheAnglesToTheWantedState) {
    auto run = startHeadless();
    ASSERT_NE(run, nullptr);
    // Forward, backward, across and far beyond one turn: only the tick mod 512 counts.
    for (uint32_t tick : {0u, 1u, 300u, 7u, 511u, 512u, 1000u, 255u, 4294967295u}) {
        SCOPED_TRACE(tick);
        renderTickFrame(*run, tick);
        EXPECT_EQ(run->state.animation.angleA, tick % 512);
        EXPECT_EQ(run->state.animation.angleB, (2 * uint64_t(tick)) % 512);
        EXPECT_EQ(run->state.animation.angleC, 0);
    }
}

TEST(Headless, FrameOfATickDoesNotDependOnTheWayThere) {
    auto direct = startHeadless();
    auto roundabout = startHeadless();
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(roundabout, nullptr);
    for (uint32_t other : {511u, 5u, 200u})
        frameAt(*roundabout, other);
    for (uint32_t tick : {0u, 37u, 300u, 450u}) {
        SCOPED_TRACE(tick);
        auto fresh = startHeadless();
        ASSERT_NE(fresh, nullptr);
        const std::vector<uint8_t> expected = frameAt(*fresh, tick);
        EXPECT_EQ(frameAt(*direct, tick), expected);
        EXPECT_EQ(frameAt(*roundabout, tick), expected);
        EXPECT_EQ(frameAt(*roundabout, tick + 512), expected);
        EXPECT_EQ(frameAt(*direct, tick + 512 * 3), expected);
    }
}

TEST(Headless, FrameIsTheObjectOverTheComposedBackground) {
    auto run = startHeadless();
    ASSERT_NE(run, nullptr);
    const std::vector<uint8_t> background(headlessBackground(*run),
                                          headlessBackground(*run) + frameBufferBytes);
    // The ring turns about column 240 and never reaches the left 140 columns: there every
    // frame is the background, whatever was drawn before; to the right the ring covers it.
    for (uint32_t tick : {0u, 128u, 77u}) {
        SCOPED_TRACE(tick);
        const std::vector<uint8_t> frame = frameAt(*run, tick);
        bool ringDrawn = false;
        for (int y = 0; y < screenHeight; ++y) {
            const std::size_t row = std::size_t(y) * screenWidth;
            ASSERT_EQ(std::memcmp(&frame[row], &background[row], 140), 0) << "row " << y;
            ringDrawn = ringDrawn || std::memcmp(&frame[row + 140], &background[row + 140],
                                                 screenWidth - 140) != 0;
        }
        EXPECT_TRUE(ringDrawn);
    }
}

} // namespace
} // namespace copperstar
