#include "desktop/window_icon.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace copperstar {
namespace {

const uint8_t* iconPixel(int x, int y) {
    return &windowIconPixels[(y * windowIconSize + x) * 4];
}

// The icon is the whole ring on a plain field: its border is the field's colour all round (the
// ring is not cut off), the ring spans most of it both ways (cropped close), and it is opaque.
TEST(WindowIcon, HoldsTheWholeRingOnItsField) {
    const uint8_t* field = iconPixel(0, 0);
    int left = windowIconSize, right = -1, top = windowIconSize, bottom = -1;
    for (int y = 0; y < windowIconSize; ++y)
        for (int x = 0; x < windowIconSize; ++x) {
            const uint8_t* p = iconPixel(x, y);
            ASSERT_EQ(p[3], 255) << x << "," << y;
            const bool border =
                x == 0 || y == 0 || x == windowIconSize - 1 || y == windowIconSize - 1;
            if (border) {
                EXPECT_EQ(std::memcmp(p, field, 3), 0) << "ring on the border at " << x << "," << y;
            }
            if (std::memcmp(p, field, 3) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    EXPECT_GE(right - left + 1, windowIconSize * 3 / 4);
    EXPECT_GE(bottom - top + 1, windowIconSize * 3 / 4);
}

} // namespace
} // namespace copperstar
