// Expanding a frame of colour indices to 32-bit pixels through the loaded colour table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace copperstar {

// A 6-bit intensity widened to 8 bits, so that 63 becomes 255 and 0 stays 0.
constexpr uint8_t widenIntensity(uint8_t v) {
    return uint8_t((v << 2) | (v >> 4));
}

// Where each channel sits in a 32-bit pixel value: argb8888 is 0xFFRRGGBB (SDL's ARGB8888),
// abgr8888 is 0xFFBBGGRR, which a little-endian memory holds as the bytes R, G, B, A (a web
// canvas's ImageData).
enum class PixelOrder : uint8_t { argb8888, abgr8888 };

// One pixel value for each of the 256 entries of a palette of 6-bit values (paletteBytes).
void buildColourLookup(const uint8_t* palette, uint32_t lookup[256],
                       PixelOrder order = PixelOrder::argb8888);

// pixels[i] = lookup[frame[i]] for count bytes; frame and pixels must not overlap.
void expandFrame(const uint8_t* frame, const uint32_t lookup[256], uint32_t* pixels,
                 std::size_t count);

} // namespace copperstar
