#include "picture/png_file.h"

#include <zlib.h>

#include "data/frame_buffer.h"
#include "picture/colour_expansion.h"

namespace copperstar {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

} // namespace

std::vector<uint8_t> indexedPng(const uint8_t* frame, const uint8_t* palette) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, screenWidth);
    put32(header, screenHeight);
    header.insert(header.end(),
                  {8, 3, 0, 0, 0}); // 8 bits, indexed, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    std::vector<uint8_t> colours(paletteBytes);
    for (std::size_t i = 0; i < paletteBytes; ++i)
        colours[i] = widenIntensity(palette[i] & 0x3F);
    chunk(png, "PLTE", colours);
    std::vector<uint8_t> rows;
    rows.reserve(std::size_t(screenHeight) * (screenWidth + 1));
    for (int y = 0; y < screenHeight; ++y) {
        rows.push_back(0); // no filter
        rows.insert(rows.end(), frame + y * screenWidth, frame + (y + 1) * screenWidth);
    }
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9);
    packed.resize(packedSize);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

} // namespace copperstar
