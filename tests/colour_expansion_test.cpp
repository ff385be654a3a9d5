#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "picture/colour_expansion.h"

namespace copperstar {
namespace {

TEST(ColourExpansion, SixBitValuesWidenToTheFullByteRange) {
    struct Case {
        uint8_t six, eight;
    };
    for (Case c : {Case{0, 0}, Case{1, 4}, Case{15, 60}, Case{16, 65}, Case{32, 130}, Case{62, 251},
                   Case{63, 255}})
        EXPECT_EQ(widenIntensity(c.six), c.eight) << int(c.six);
}

// A palette is widened value by value, and only the low six bits of each count (as in the
// display's colour registers), for files and the lookup alike.
TEST(ColourExpansion, APaletteWidensEveryValueOfItsLowSixBits) {
    std::array<uint8_t, 768> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = uint8_t(i * 37);
    const WidePalette wide = widenPalette(palette.data());
    uint32_t lookup[256];
    buildColourLookup(palette.data(), lookup);
    for (std::size_t i = 0; i < palette.size(); ++i)
        ASSERT_EQ(wide[i], widenIntensity(palette[i] & 63)) << i;
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(lookup[i], 0xFF000000u | uint32_t(wide[3 * i]) << 16 |
                                 uint32_t(wide[3 * i + 1]) << 8 | wide[3 * i + 2])
            << i;
}

TEST(ColourExpansion, EveryIndexTakesItsOwnEntry) {
    std::array<uint8_t, 768> palette{};
    palette[3 * 10 + 0] = 63; // entry 10: (63, 28, 15)
    palette[3 * 10 + 1] = 28;
    palette[3 * 10 + 2] = 15;
    palette[3 * 255 + 0] = 48;
    palette[3 * 255 + 1] = 32;
    palette[3 * 255 + 2] = 32;
    uint32_t lookup[256];
    buildColourLookup(palette.data(), lookup);
    EXPECT_EQ(lookup[10], 0xFFFF713Cu);
    EXPECT_EQ(lookup[255], 0xFFC38282u);
    EXPECT_EQ(lookup[0], 0xFF000000u);
    uint32_t canvasLookup[256]; // the browser's canvas: the bytes R, G, B, A in memory
    buildColourLookup(palette.data(), canvasLookup, PixelOrder::abgr8888);
    EXPECT_EQ(canvasLookup[10], 0xFF3C71FFu);
    EXPECT_EQ(canvasLookup[255], 0xFF8282C3u);

    std::vector<uint8_t> frame = {10, 255, 0, 10, 7, 255, 255, 10};
    std::vector<uint32_t> pixels(frame.size());
    expandFrame(frame.data(), lookup, pixels.data(), frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i)
        EXPECT_EQ(pixels[i], lookup[frame[i]]);
}

TEST(ColourExpansion, EveryPixelOfLongAndOddRunsKeepsItsPlace) {
    // Runs are expanded eight pixels at a time with a single-pixel tail: every position of a
    // block and of the tail must take its own index's entry, at its own place.
    uint32_t lookup[256];
    for (uint32_t i = 0; i < 256; ++i)
        lookup[i] = 0xFF000000u | (i * 0x010203u);
    for (std::size_t count :
         {std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(21), std::size_t(320)}) {
        std::vector<uint8_t> frame(count);
        for (std::size_t i = 0; i < count; ++i)
            frame[i] = uint8_t(i * 37 + 11);
        std::vector<uint32_t> pixels(count + 1, 0xDEADBEEFu);
        expandFrame(frame.data(), lookup, pixels.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(pixels[i], lookup[frame[i]]) << "count " << count << ", pixel " << i;
        EXPECT_EQ(pixels[count], 0xDEADBEEFu) << "count " << count << ": written past the end";
    }
}

} // namespace
} // namespace copperstar
