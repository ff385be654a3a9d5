// Expanding a frame of colour indices to 32-bit pixels through the loaded colour table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace copperstar {

// A 6-bit intensity widened to 8 bits, so that 63 becomes 255 and 0 stays 0.
constexpr uint8_t widenIntensity(uint8_t v) {
    return uint8_t((v << 2) | (v >> 4));
}

// 0xFFRRGGBB for each of the 256 entries of a 768-byte palette of 6-bit values.
void buildColourLookup(const uint8_t* palette, uint32_t lookup[256]);

// pixels[i] = lookup[frame[i]] for count bytes; frame and pixels must not overlap.
void expandFrame(const uint8_t* frame, const uint32_t lookup[256], uint32_t* pixels,
                 std::size_t count);

} // namespace copperstar
