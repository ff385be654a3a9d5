// The one PNG encoder: the files read back, chunk by chunk and with zlib, as the pictures given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "data/frame_buffer.h"
#include "picture/colour_expansion.h"
#include "picture/png_file.h"

namespace copperstar {
namespace {

// Pictures made of generated bytes are encoded, then read back independently of the encoder.
// chunksOf splits the file into CRC-checked chunks; decode joins and inflates the image data,
// strips the filter bytes and returns the header fields, palette and pixels for the tests to
// compare with what went in. A file that cannot be split comes back from chunksOf as an empty
// list, which decode turns into a test failure and a default result.
struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Big-endian, as PNG stores its integers: bytes 0, 0, 1, 64 give 320. The casts come before the
// shifts because a byte of 128 or more, promoted to int, would not fit when shifted by 24.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The chunks in order, each with its CRC checked; empty when the file is not a whole PNG.
std::vector<Chunk> chunksOf(const std::vector<uint8_t>& png) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0)
        return {};
    for (std::size_t at = 8; at < png.size();) {
        // Twelve bytes are the smallest chunk: length, type and CRC, four each. Passing this check
        // also keeps the subtraction in the next one from wrapping below zero.
        if (png.size() - at < 12)
            return {};
        const uint32_t length = get32(&png[at]);
        if (png.size() - at - 12 < length)
            return {};
        const uint8_t* typeAndData = &png[at + 4];
        // The CRC covers type and data but not the length field, and is stored right behind the
        // data.
        if (uint32_t(crc32(0, typeAndData, 4 + length)) != get32(typeAndData + 4 + length)) {
            ADD_FAILURE() << "bad CRC at byte " << at;
            return {};
        }
        chunks.push_back({std::string(typeAndData, typeAndData + 4),
                          std::vector<uint8_t>(typeAndData + 4, typeAndData + 4 + length)});
        at += 12 + length;
    }
    return chunks;
}

struct Decoded {
    uint32_t width = 0, height = 0;
    // interlace starts at −1 so that a result returned early cannot pass for a picture with
    // interlace 0.
    int depth = 0, colourType = 0, interlace = -1;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> pixels; // rows with their filter bytes taken off (all must be 0)
};

Decoded decode(const std::vector<uint8_t>& png, int bytesPerPixel) {
    Decoded d;
    const std::vector<Chunk> chunks = chunksOf(png);
    // The size test comes first because front and back need a non-empty list.
    if (chunks.size() < 3 || chunks.front().type != "IHDR" || chunks.back().type != "IEND" ||
        !chunks.back().data.empty()) {
        ADD_FAILURE() << "not IHDR ... IEND";
        return d;
    }
    const std::vector<uint8_t>& h = chunks.front().data;
    d.width = get32(&h[0]);
    d.height = get32(&h[4]);
    d.depth = h[8];
    d.colourType = h[9];
    d.interlace = h[12];
    std::vector<uint8_t> packed;
    for (const Chunk& c : chunks) {
        if (c.type == "PLTE")
            d.palette = c.data;
        // The IDAT chunks together hold one zlib stream, so they are joined in file order before
        // inflating.
        if (c.type == "IDAT")
            packed.insert(packed.end(), c.data.begin(), c.data.end());
    }
    const std::size_t rowBytes = std::size_t(d.width) * std::size_t(bytesPerPixel);
    // One byte more than expected, so a single surplus byte shows in the size instead of filling
    // the buffer exactly. A 3x2 indexed picture gives 2 × (3 + 1) + 1 = 9, and size must come back
    // as 8.
    std::vector<uint8_t> rows(std::size_t(d.height) * (rowBytes + 1) + 1);
    uLongf size = uLongf(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
    EXPECT_EQ(size, rows.size() - 1) << "the rows are not all there, or more";
    for (uint32_t y = 0; y < d.height; ++y) {
        const uint8_t* row = &rows[y * (rowBytes + 1)];
        EXPECT_EQ(row[0], 0) << "row " << y << " is filtered";
        d.pixels.insert(d.pixels.end(), row + 1, row + 1 + rowBytes);
    }
    return d;
}

std::vector<uint8_t> pattern(std::size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned wraparound makes the sequence repeatable for a seed; the byte is taken from
        // bits 16 to 23 because the low bits repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        bytes[i] = uint8_t(seed >> 16);
    }
    return bytes;
}

TEST(Png, IndexedPicturesOfAnySizeReadBackWithEveryColour) {
    struct Size {
        int width, height;
    };
    const std::vector<uint8_t> palette = pattern(768, 7);
    for (Size s : {Size{1, 1}, Size{3, 2}, Size{256, 256}, Size{320, 126}, Size{2560, 1920}}) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        const std::vector<uint8_t> pixels =
            pattern(std::size_t(s.width) * std::size_t(s.height), uint32_t(s.width));
        const Decoded d = decode(indexedPng(pixels.data(), s.width, s.height, palette.data()), 1);
        EXPECT_EQ(d.width, uint32_t(s.width));
        EXPECT_EQ(d.height, uint32_t(s.height));
        EXPECT_EQ(d.depth, 8);
        EXPECT_EQ(d.colourType, 3);
        EXPECT_EQ(d.interlace, 0);
        EXPECT_TRUE(d.palette == palette);
        EXPECT_TRUE(d.pixels == pixels);
    }
}

TEST(Png, AScreenshotIsTheFrameWithItsPaletteWidened) {
    const std::vector<uint8_t> frame = pattern(frameBufferBytes, 3);
    std::vector<uint8_t> palette = pattern(paletteBytes, 5);
    // Limits each component to six bits, 0 to 63: 200 becomes 8.
    for (uint8_t& v : palette)
        v &= 63;
    const WidePalette wide = widenPalette(palette.data());
    const std::vector<uint8_t> png = indexedPng(frame.data(), palette.data());
    EXPECT_TRUE(png == indexedPng(frame.data(), screenWidth, screenHeight, wide.data()));
    const Decoded d = decode(png, 1);
    EXPECT_EQ(d.width, 320u);
    EXPECT_EQ(d.height, 200u);
    EXPECT_TRUE(d.pixels == frame);
    // The four-iterator form also fails when the lengths differ.
    EXPECT_TRUE(std::equal(d.palette.begin(), d.palette.end(), wide.begin(), wide.end()));
}

TEST(Png, RgbPicturesReadBackWithoutAPalette) {
    const std::vector<uint8_t> pixels = pattern(48 * 48 * 3, 11);
    const Decoded d = decode(rgbPng(pixels.data(), 48, 48), 3);
    EXPECT_EQ(d.width, 48u);
    EXPECT_EQ(d.height, 48u);
    EXPECT_EQ(d.colourType, 2);
    EXPECT_TRUE(d.palette.empty());
    EXPECT_TRUE(d.pixels == pixels);
}

} // namespace
} // namespace copperstar
