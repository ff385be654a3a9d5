/*
 * Pins the title picture block by digest and then checks what its bytes mean: a 10-byte header, a
 * palette of 768 bytes and rows of 320 one-byte pixels. The tests read pixels and header words
 * straight from the block through two small helpers and share no changing state, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/blocks.h"
#include "support/sha256.h"

using namespace copperstar;

namespace {

constexpr int pictureWidth = 320;
// The block holds 126 rows, but the pixel value test covers the first 115; the rows after those
// are still required to be plain background.
constexpr int rowsCarried = 126;
constexpr int rowsUsed = 115;
constexpr uint8_t background = 16;

// The pixels start at 778 = 10 + 768. Nothing checks the range, so callers must keep row and
// column inside the picture.
int pixel(int row, int column) {
    return titlePictureBlock[778 + row * pictureWidth + column];
}

// Low byte first: the width 320 is stored as 0x40, 0x01.
int word(std::size_t offset) {
    return titlePictureBlock[offset] | (titlePictureBlock[offset + 1] << 8);
}

} // namespace

TEST(TitlePicture, BlockIsPinned) {
    EXPECT_EQ(copperstar::testing::sha256Hex(titlePictureBlock),
              "3f294c0c0b1742b25e62cbf3d274ae637c8d928bb3b31dcde39c814e83947a8b");
}

TEST(TitlePicture, HeaderAndPalette) {
    // 10 + 768 + 320 · 126 = 41,098 bytes.
    static_assert(titlePictureBytes == 10 + 768 + pictureWidth * rowsCarried);
    EXPECT_EQ(std::string(titlePictureBlock.begin(), titlePictureBlock.begin() + 4), "RIX3");
    EXPECT_EQ(word(4), 320);
    // This word is 200 although 126 rows are carried, so the row count has to come from the
    // block's size.
    EXPECT_EQ(word(6), 200);
    EXPECT_EQ(titlePictureBlock[8], 0xAF);
    EXPECT_EQ(titlePictureBlock[9], 0);
    struct Entry {
        int value;
        uint8_t r, g, b;
    };
    const Entry entries[] = {{0, 0, 0, 0},     {1, 10, 2, 8},    {2, 13, 3, 11},   {3, 17, 5, 14},
                             {4, 20, 8, 17},   {5, 24, 11, 21},  {6, 27, 14, 24},  {7, 31, 18, 28},
                             {8, 35, 22, 31},  {9, 38, 26, 35},  {10, 42, 31, 39}, {11, 45, 36, 43},
                             {12, 49, 41, 47}, {13, 52, 47, 51}, {15, 60, 60, 60}, {16, 22, 8, 12}};
    for (const Entry& e : entries) {
        EXPECT_EQ(titlePictureBlock[10 + 3 * e.value], e.r) << "value " << e.value;
        EXPECT_EQ(titlePictureBlock[11 + 3 * e.value], e.g) << "value " << e.value;
        EXPECT_EQ(titlePictureBlock[12 + 3 * e.value], e.b) << "value " << e.value;
    }
    // Palette components stay within six bits, 0 to 63.
    for (int i = 10; i < 778; ++i)
        ASSERT_LE(titlePictureBlock[i], 63) << "palette byte " << i - 10;
}

TEST(TitlePicture, PixelValuesAndPlainRows) {
    for (int r = 0; r < rowsUsed; ++r)
        for (int c = 0; c < pictureWidth; ++c) {
            const int v = pixel(r, c);
            ASSERT_TRUE(v <= 13 || v == 15 || v == 16) << "row " << r << " col " << c << " " << v;
        }
    auto plain = [](int r) {
        for (int c = 0; c < pictureWidth; ++c)
            if (pixel(r, c) != background)
                return false;
        return true;
    };
    for (int r = 0; r < rowsCarried; ++r) {
        const bool inBand = (r >= 1 && r <= 35) || (r >= 42 && r <= 76) || (r >= 87 && r <= 114);
        if (!inBand) {
            EXPECT_TRUE(plain(r)) << "row " << r;
        }
    }
}

TEST(TitlePicture, ThreeOutlinedBandsOfLetteringOnTheLeft) {
    struct Band {
        int first, last;
    };
    const Band bands[] = {{1, 35}, {42, 76}, {87, 114}};
    int ink = 0;
    for (const Band& band : bands) {
        bool face = false, ramp = false, black = false;
        for (int r = band.first; r <= band.last; ++r)
            for (int c = 0; c < pictureWidth; ++c) {
                const int v = pixel(r, c);
                if (v == background)
                    continue;
                ++ink;
                // Must come before the neighbour test below: with columns 9-178 and rows 1-114,
                // every neighbour one step away lies inside the picture.
                ASSERT_TRUE(c >= 9 && c <= 178) << "row " << r << " col " << c;
                face = face || v == 15;
                ramp = ramp || (v >= 1 && v <= 13);
                black = black || v == 0;
                // Outlined lettering: only black meets the background.
                if (v != 0) {
                    for (int dr = -1; dr <= 1; ++dr)
                        for (int dc = -1; dc <= 1; ++dc)
                            ASSERT_NE(pixel(r + dr, c + dc), background)
                                << "row " << r << " col " << c;
                }
            }
        EXPECT_TRUE(face && ramp && black) << "band from row " << band.first;
    }
    // About a fifth of the 36,800 pixels shown carry ink.
    EXPECT_GE(ink, 5000);
    // Ink counts black outlines as well as faces and ramps; a fifth of 36,800 is 7,360.
    EXPECT_LE(ink, 10000);
}
