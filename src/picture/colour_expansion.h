// A palette's 6-bit colour values widened to 8 bits, and a frame of colour indices expanded to
// 32-bit pixels through the loaded colour table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace copperstar {

// A 6-bit intensity widened to 8 bits, so that 63 becomes 255 and 0 stays 0.
constexpr uint8_t widenIntensity(uint8_t v) {
    return uint8_t((v << 2) | (v >> 4));
}

// 256 colours of 8-bit red, green, blue.
using WidePalette = std::array<uint8_t, 768>;

// Every value of a palette of 256 6-bit colours (768 bytes) widened, as the display's
// converter shows them; only the low six bits of each value count, as in the display's
// colour registers.
WidePalette widenPalette(const uint8_t* palette);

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
