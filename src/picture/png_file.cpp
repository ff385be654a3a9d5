/*
 * Builds a complete PNG file in memory and returns its bytes. The public functions choose the
 * bytes per pixel, the colour type and the palette, and pngFile writes the signature, the header,
 * the optional palette, the compressed rows and the end marker in that order. Each part after the
 * signature goes through chunk, which adds its length and checksum.
 */
#include "picture/png_file.h"

#include <zlib.h>

#include "data/frame_buffer.h"
#include "picture/colour_expansion.h"

namespace copperstar {

namespace {

// Most significant byte first, as PNG requires: 320 becomes 00 00 01 40.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, std::size_t size) {
    // The length counts the data alone, while the CRC below covers the type and the data; start is
    // therefore taken after the length is written.
    put32(out, uint32_t(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

constexpr uint8_t colourTypeRgb = 2;
constexpr uint8_t colourTypeIndexed = 3;
constexpr uint8_t colourTypeRgba = 6;

// The file of width x height pixels of bytesPerPixel bytes each, with a PLTE chunk when
// palette is given.
std::vector<uint8_t> pngFile(const uint8_t* pixels, int width, int height, int bytesPerPixel,
                             uint8_t colourType, const uint8_t* palette) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    // 8 bits a sample, the colour type, deflate, no filter, no interlace.
    header.insert(header.end(), {8, colourType, 0, 0, 0});
    chunk(png, "IHDR", header.data(), header.size());
    // PLTE has to stand between IHDR and IDAT.
    if (palette != nullptr)
        chunk(png, "PLTE", palette, paletteBytes);
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bytesPerPixel);
    std::vector<uint8_t> rows;
    // Each row takes one extra byte for its filter type: 320x200 indices make 200 * 321 = 64200
    // bytes.
    rows.reserve(std::size_t(height) * (rowBytes + 1));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + std::size_t(y) * rowBytes;
        rows.push_back(0); // no filter
        rows.insert(rows.end(), row, row + rowBytes);
    }
    // compressBound gives the worst-case size, so one call has room enough. compress2 then
    // replaces packedSize with the length it used, and only that many bytes go into IDAT.
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9);
    chunk(png, "IDAT", packed.data(), packedSize);
    chunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace

std::vector<uint8_t> indexedPng(const uint8_t* pixels, int width, int height,
                                const uint8_t* widePalette) {
    return pngFile(pixels, width, height, 1, colourTypeIndexed, widePalette);
}

std::vector<uint8_t> indexedPng(const uint8_t* frame, const uint8_t* palette) {
    const WidePalette wide = widenPalette(palette);
    return indexedPng(frame, screenWidth, screenHeight, wide.data());
}

std::vector<uint8_t> rgbPng(const uint8_t* pixels, int width, int height) {
    return pngFile(pixels, width, height, 3, colourTypeRgb, nullptr);
}

std::vector<uint8_t> rgbaPng(const uint8_t* pixels, int width, int height) {
    return pngFile(pixels, width, height, 4, colourTypeRgba, nullptr);
}

} // namespace copperstar
