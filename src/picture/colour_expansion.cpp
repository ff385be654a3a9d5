/*
 * Turns colour indices into 32-bit pixels in two steps. buildColourLookup packs the widened
 * palette into a table of 256 opaque pixel values, and expandFrame then maps each index through
 * that table. Nothing is kept between calls, so a change of palette or pixel order needs a new
 * table.
 */
#include "picture/colour_expansion.h"

#include <bit>
#include <cstring>

namespace copperstar {

WidePalette widenPalette(const uint8_t* palette) {
    WidePalette wide{};
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = widenIntensity(palette[i] & 63);
    return wide;
}

void buildColourLookup(const uint8_t* palette, uint32_t lookup[256], PixelOrder order) {
    const bool redHigh = order == PixelOrder::argb8888;
    const WidePalette wide = widenPalette(palette);
    for (int i = 0; i < 256; ++i) {
        const uint32_t r = wide[std::size_t(3 * i)];
        const uint32_t g = wide[std::size_t(3 * i + 1)];
        const uint32_t b = wide[std::size_t(3 * i + 2)];
        // The 6-bit colour 63, 32, 0 widens to 255, 130, 0 and gives 0xFFFF8200, or 0xFF0082FF
        // with red low.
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
                // The lower index fills the low half, which little-endian memory stores first.
                const uint64_t pair = lookup[(indices >> (8 * k)) & 0xFF] |
                                      uint64_t(lookup[(indices >> (8 * k + 8)) & 0xFF]) << 32;
                std::memcpy(pixels + i + k, &pair, sizeof pair);
            }
        }
    }
    // The last count % 8 pixels, or the whole frame on a big-endian machine.
    for (; i < count; ++i)
        pixels[i] = lookup[frame[i]];
}

} // namespace copperstar
