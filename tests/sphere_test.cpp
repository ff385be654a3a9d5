#include <gtest/gtest.h>

#include <cstdint>

#include "data/blocks.h"
#include "support/sha256.h"

using namespace copperstar;

namespace {

int texel(int row, int column) {
    return environmentMapBlock[row * 256 + column];
}

// Squared distance of a texel from row 128, column 128.
int distance2(int row, int column) {
    return (row - 128) * (row - 128) + (column - 128) * (column - 128);
}

// The one 8.8 value of a 256-wide cell [256 * b, 256 * b + 255] nearest to zero.
int64_t nearestInCell(int integerPart) {
    const int64_t lo = int64_t{256} * integerPart;
    const int64_t hi = lo + 255;
    if (lo <= 0 && hi >= 0)
        return 0;
    return lo > 0 ? lo : -hi;
}

} // namespace

TEST(EnvironmentMap, BlockIsPinned) {
    EXPECT_EQ(copperstar::testing::sha256Hex(environmentMapBlock),
              "0bed251d80c39e1f6da738e02957b1cbf8c42c046fe28e36503452240dc41029");
}

TEST(EnvironmentMap, OutsideColourFramesTheDisc) {
    // Colours 1 and 2 never occur; 0 only in the last texel, which no address selects.
    for (int i = 0; i < 65535; ++i) {
        ASSERT_NE(environmentMapBlock[i], 0) << "texel " << i;
        ASSERT_NE(environmentMapBlock[i], 1) << "texel " << i;
        ASSERT_NE(environmentMapBlock[i], 2) << "texel " << i;
        ASSERT_LE(environmentMapBlock[i], 31) << "texel " << i;
    }
    EXPECT_EQ(environmentMapBlock[65535], 0);
    // Row 0, row 255 and column 0 lie wholly outside the disc; rows 1 and 254 and column 255
    // reach into it.
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(texel(0, k), 3) << "row 0 col " << k;
        EXPECT_EQ(texel(k, 0), 3) << "row " << k << " col 0";
        if (k < 255) {
            EXPECT_EQ(texel(255, k), 3) << "row 255 col " << k;
        }
    }
    EXPECT_NE(texel(1, 128), 3);
    EXPECT_NE(texel(254, 128), 3);
    EXPECT_NE(texel(128, 255), 3);
    EXPECT_NE(texel(128, 1), 3);
    int outside = 0;
    for (int i = 0; i < 65536; ++i)
        outside += environmentMapBlock[i] == 3;
    EXPECT_EQ(outside, 14664);
}

TEST(EnvironmentMap, DiscCoversEveryTexelWithin125AndEveryAddressableOne) {
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            if (distance2(r, c) <= 125 * 125) {
                ASSERT_GE(texel(r, c), 5) << "row " << r << " col " << c;
            } else if (texel(r, c) != 3 && texel(r, c) != 0) {
                // The outermost ring of the disc.
                ASSERT_GE(texel(r, c), 4) << "row " << r << " col " << c;
                ASSERT_LE(texel(r, c), 12) << "row " << r << " col " << c;
            }
            // Colour 3 lies only outside the disc, about 127 texels out.
            if (texel(r, c) == 3) {
                ASSERT_GT(distance2(r, c), 126 * 126) << "row " << r << " col " << c;
            }
        }
    // Every pair of integer bytes that a turned normal of length up to 32,000 (125 x 256) can
    // give, addressed as the span filling does, with the carry out of the column byte.
    for (int u = -128; u < 128; ++u)
        for (int v = -128; v < 128; ++v) {
            const int64_t nu = nearestInCell(u), nv = nearestInCell(v);
            if (nu * nu + nv * nv > int64_t{32000} * 32000)
                continue;
            const unsigned address =
                (0x8080u + (static_cast<unsigned>(u & 255) << 8) + static_cast<unsigned>(v & 255)) &
                0xFFFFu;
            ASSERT_GE(environmentMapBlock[address], 4) << "u " << u << " v " << v;
        }
}

TEST(EnvironmentMap, HighlightAndGlow) {
    // Colour 31 fills a spot of radius about 17 about row 160, column 97, and nothing else.
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            const int h2 = (r - 160) * (r - 160) + (c - 97) * (c - 97);
            if (texel(r, c) == 31) {
                ASSERT_TRUE(r >= 142 && r <= 177 && c >= 81 && c <= 114)
                    << "row " << r << " col " << c;
            }
            if (h2 <= 16 * 16) {
                ASSERT_EQ(texel(r, c), 31) << "row " << r << " col " << c;
            }
            // The glow, colours 24-30, out to about 28 texels; beyond it the disc holds 4-23.
            if (h2 > 19 * 19 && h2 <= 26 * 26) {
                ASSERT_GE(texel(r, c), 24) << "row " << r << " col " << c;
                ASSERT_LE(texel(r, c), 30) << "row " << r << " col " << c;
            }
            if (h2 > 30 * 30) {
                ASSERT_LE(texel(r, c), 23) << "row " << r << " col " << c;
            }
        }
    struct Case {
        int row, column, colour;
    };
    for (const Case& k : {Case{160, 97, 31}, Case{128, 128, 14}})
        EXPECT_EQ(texel(k.row, k.column), k.colour) << "row " << k.row << " col " << k.column;
    EXPECT_EQ(environmentMapBlock[0x8080], 14);
}

TEST(EnvironmentMap, LeftHalfMarkedlyLighter) {
    int64_t sum[2] = {0, 0};
    int64_t count[2] = {0, 0};
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c)
            if (texel(r, c) >= 4) {
                sum[c >= 128] += texel(r, c);
                ++count[c >= 128];
            }
    // Mean colour in tenths.
    const int64_t left = sum[0] * 10 / count[0];
    const int64_t right = sum[1] * 10 / count[1];
    EXPECT_GE(left, 110);
    EXPECT_LE(left, 130);
    EXPECT_GE(right, 60);
    EXPECT_LE(right, 80);
}
