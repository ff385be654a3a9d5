#include "picture/colour_expansion.h"

#include <bit>
#include <cstring>

namespace copperstar {

void buildColourLookup(const uint8_t* palette, uint32_t lookup[256], PixelOrder order) {
    const bool redHigh = order == PixelOrder::argb8888;
    for (int i = 0; i < 256; ++i) {
        const uint32_t r = widenIntensity(palette[3 * i] & 63);
        const uint32_t g = widenIntensity(palette[3 * i + 1] & 63);
        const uint32_t b = widenIntensity(palette[3 * i + 2] & 63);
        lookup[i] = 0xFF000000u | (redHigh ? r << 16 | b : b << 16 | r) | (g << 8);
    }
}

void expandFrame(const uint8_t* __restrict frame, const uint32_t lookup[256],
                 uint32_t* __restrict pixels, std::size_t count) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight indices in one load, and two pixels in each store: the processor's loads and
        // stores, not its arithmetic, bound this loop.
        for (; i + 8 <= count; i += 8) {
            uint64_t indices;
            std::memcpy(&indices, frame + i, sizeof indices);
            for (int k = 0; k < 8; k += 2) {
                const uint64_t pair = lookup[(indices >> (8 * k)) & 0xFF] |
                                      uint64_t(lookup[(indices >> (8 * k + 8)) & 0xFF]) << 32;
                std::memcpy(pixels + i + k, &pair, sizeof pair);
            }
        }
    }
    for (; i < count; ++i)
        pixels[i] = lookup[frame[i]];
}

} // namespace copperstar
