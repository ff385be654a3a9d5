/*
 * Works out all 256 finished pixels ahead, so that expanding a frame costs one table read per
 * byte; the table must be filled first.
 */
#include "platform/colour_expansion.h"

namespace copperstar {

void buildColourLookup(const uint8_t* palette, uint32_t lookup[256]) {
    for (int i = 0; i < 256; ++i) {
        // The mask keeps six bits, so the widened value fits its byte: 32 gives 128 | 2 = 130.
        const uint32_t r = widenIntensity(palette[3 * i] & 63);
        const uint32_t g = widenIntensity(palette[3 * i + 1] & 63);
        const uint32_t b = widenIntensity(palette[3 * i + 2] & 63);
        lookup[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
}

void expandFrame(const uint8_t* frame, const uint32_t lookup[256], uint32_t* pixels,
                 std::size_t count) {
    // A byte index stays within the 256 entries.
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = lookup[frame[i]];
}

} // namespace copperstar
