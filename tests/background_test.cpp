#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "data/blocks.h"
#include "data/frame_buffer.h"
#include "screen/background.h"

using namespace copperstar;

namespace {

constexpr std::size_t pixelsOffset = 778;
constexpr std::size_t rowBytes = 320;

// A picture whose pixel at row r, column x is (r * 7 + x) mod 256, so every value 0-255 occurs
// in the placed rows, with a header that claims 126 rows and palette entry i = (i, i+1, i+2)
// mod 64.
std::vector<uint8_t> syntheticPicture() {
    std::vector<uint8_t> picture(titlePictureBytes, 0);
    const uint8_t header[10] = {'R', 'I', 'X', '3', 0x40, 0x01, 126, 0, 0xAF, 0};
    std::copy(std::begin(header), std::end(header), picture.begin());
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            picture[10 + 3 * i + k] = static_cast<uint8_t>((i + k) % 64);
    for (std::size_t r = 0; r < 126; ++r)
        for (std::size_t x = 0; x < rowBytes; ++x)
            picture[pixelsOffset + r * rowBytes + x] = static_cast<uint8_t>(r * 7 + x);
    return picture;
}

struct Composed {
    std::vector<uint8_t> buffer; // a whole background block, larger than the frame
    Palette palette;
};

Composed compose(const uint8_t* picture) {
    Composed c{std::vector<uint8_t>(71680, 0xA5), {}};
    for (std::size_t i = 0; i < c.palette.size(); ++i)
        c.palette[i] = static_cast<uint8_t>(200 + i % 50);
    composeBackground(c.buffer.data(), picture, c.palette);
    return c;
}

} // namespace

TEST(Background, BandsFrameLinesAndFieldFillWholeRows) {
    const std::vector<uint8_t> picture = syntheticPicture();
    const Composed c = compose(picture.data());
    struct RowRun {
        int first, last;
        uint8_t colour;
    };
    const RowRun runs[] = {{0, 8, 0},      {9, 9, 255},     {10, 43, 48},
                           {159, 189, 48}, {190, 190, 255}, {191, 199, 0}};
    for (const RowRun& run : runs)
        for (int y = run.first; y <= run.last; ++y)
            for (int x = 0; x < screenWidth; ++x)
                ASSERT_EQ(c.buffer[y * rowBytes + x], run.colour) << "row " << y << " col " << x;
    // Nothing beyond the 64,000 bytes of the frame is written.
    EXPECT_TRUE(std::all_of(c.buffer.begin() + frameBufferBytes, c.buffer.end(),
                            [](uint8_t b) { return b == 0xA5; }));
}

TEST(Background, PictureRowsPlacedPlus32WrappingInTheByte) {
    const std::vector<uint8_t> picture = syntheticPicture();
    const Composed c = compose(picture.data());
    for (int r = 0; r < 115; ++r)
        for (int x = 0; x < screenWidth; ++x) {
            const uint8_t v = picture[pixelsOffset + r * rowBytes + x];
            ASSERT_EQ(c.buffer[(44 + r) * rowBytes + x], static_cast<uint8_t>(v + 32))
                << "picture row " << r << " col " << x;
        }
    // Spot checks of the wrap: values 224-255 land on colours 0-31.
    struct Case {
        uint8_t value, colour;
    };
    for (const Case& k : {Case{0, 32}, Case{16, 48}, Case{223, 255}, Case{224, 0}, Case{255, 31}}) {
        const auto at = std::find(picture.begin() + pixelsOffset,
                                  picture.begin() + pixelsOffset + 115 * rowBytes, k.value);
        ASSERT_NE(at, picture.begin() + pixelsOffset + 115 * rowBytes);
        const std::size_t i = static_cast<std::size_t>(at - picture.begin()) - pixelsOffset;
        EXPECT_EQ(c.buffer[44 * rowBytes + i], k.colour) << "value " << int(k.value);
    }
}

TEST(Background, OnlyTheFirst115RowsArePlacedWhateverTheHeaderSays) {
    std::vector<uint8_t> picture = syntheticPicture();
    // Header height 200 (as the built-in picture declares) and rows 115-125 set to a value that
    // would show as colour 40 if placed.
    picture[6] = 200;
    std::fill(picture.begin() + pixelsOffset + 115 * rowBytes, picture.end(), uint8_t{8});
    const Composed c = compose(picture.data());
    for (int y = 159; y < 190; ++y)
        for (int x = 0; x < screenWidth; ++x)
            ASSERT_EQ(c.buffer[y * rowBytes + x], 48) << "row " << y << " col " << x;
}

TEST(Background, PictureColours0To31ReplacePaletteEntries32To63Only) {
    const std::vector<uint8_t> picture = syntheticPicture();
    const Composed c = compose(picture.data());
    for (std::size_t i = 0; i < c.palette.size(); ++i) {
        const std::size_t entry = i / 3;
        const uint8_t expected =
            (entry >= 32 && entry < 64) ? picture[10 + i - 96] : static_cast<uint8_t>(200 + i % 50);
        ASSERT_EQ(c.palette[i], expected) << "palette byte " << i;
    }
}

TEST(Background, BuiltInPictureGivesFieldAndGreyEntries) {
    Composed c{std::vector<uint8_t>(frameBufferBytes), {}};
    std::copy(paletteBlock.begin(), paletteBlock.end(), c.palette.begin());
    composeBackground(c.buffer.data(), titlePictureBlock.data(), c.palette);
    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    for (const Entry& e : {Entry{48, 22, 8, 12}, Entry{47, 60, 60, 60}, Entry{32, 0, 0, 0},
                           Entry{0, 0, 0, 0}, Entry{255, 48, 32, 32}}) {
        EXPECT_EQ(c.palette[3 * e.index], e.r) << "entry " << e.index;
        EXPECT_EQ(c.palette[3 * e.index + 1], e.g) << "entry " << e.index;
        EXPECT_EQ(c.palette[3 * e.index + 2], e.b) << "entry " << e.index;
    }
    // The picture's background meets the field without an edge: its first and last placed rows
    // and its right part are field colour.
    for (int y : {44, 158})
        for (int x = 0; x < screenWidth; ++x)
            ASSERT_EQ(c.buffer[y * rowBytes + x], 48) << "row " << y << " col " << x;
    for (int y = 44; y <= 158; ++y)
        for (int x = 179; x < screenWidth; ++x)
            ASSERT_EQ(c.buffer[y * rowBytes + x], 48) << "row " << y << " col " << x;
}
