// The Palette as carried: the EnvironmentMap's colours 0–31 and the frame-line colour 255.
#include <gtest/gtest.h>

#include "data/blocks.h"
#include "support/sha256.h"

namespace copperstar {
namespace {

struct Rgb {
    int r, g, b;
};

// Entries lie one after another as red, green and blue bytes, so entry 10 starts at byte 30.
Rgb entry(int i) {
    return {paletteBlock[3 * i], paletteBlock[3 * i + 1], paletteBlock[3 * i + 2]};
}

// The hash covers the whole block, including the entries that the other tests don't compare by
// value.
TEST(Palette, BlockIsPinned) {
    EXPECT_EQ(testing::sha256Hex(paletteBlock),
              "dc4975ee0cfa65ad66c83f3a6da19ae244c19aecce013f79d221671e855e2763");
}

// Three straight runs between entries 0, 10, 16 and 31, rounded to nearest with halves up.
TEST(Palette, EnvironmentColoursAndFrameLineColour) {
    // Entry 1 is a tenth of the way from entry 0 to entry 10: 6.3, 2.8 and 1.5 give 6, 3 and 2.
    // Entry 11 is a sixth of the way from 10 to 16, and its green, 28 + 3.5, goes up to 32.
    const Rgb expected[32] = {{0, 0, 0},    {6, 3, 2},    {13, 6, 3},   {19, 8, 5},   {25, 11, 6},
                              {32, 14, 8},  {38, 17, 9},  {44, 20, 11}, {50, 22, 12}, {57, 25, 14},
                              {63, 28, 15}, {61, 32, 18}, {58, 35, 21}, {56, 39, 24}, {54, 42, 27},
                              {51, 46, 30}, {49, 49, 33}, {50, 50, 35}, {51, 51, 37}, {52, 52, 39},
                              {53, 53, 41}, {54, 54, 43}, {55, 55, 45}, {56, 56, 47}, {56, 56, 49},
                              {57, 57, 51}, {58, 58, 53}, {59, 59, 55}, {60, 60, 57}, {61, 61, 59},
                              {62, 62, 61}, {63, 63, 63}};
    for (int i = 0; i < 32; ++i) {
        const Rgb e = entry(i);
        EXPECT_EQ(e.r, expected[i].r) << "entry " << i;
        EXPECT_EQ(e.g, expected[i].g) << "entry " << i;
        EXPECT_EQ(e.b, expected[i].b) << "entry " << i;
    }
    const Rgb frameLine = entry(255);
    EXPECT_EQ(frameLine.r, 48);
    EXPECT_EQ(frameLine.g, 32);
    EXPECT_EQ(frameLine.b, 32);
}

// Colour values go from 0 to 63, as the VGA's colour registers take them; an 8-bit palette put
// here by mistake would fail.
TEST(Palette, EveryValueIsSixBit) {
    for (std::size_t i = 0; i < paletteBlock.size(); ++i)
        EXPECT_LE(paletteBlock[i], 63) << "byte " << i;
}

} // namespace
} // namespace copperstar
