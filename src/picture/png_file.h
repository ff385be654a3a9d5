// Pictures as PNG files, written with zlib: the bytes of every host's screenshot key and of
// every PNG the capture tool writes.
#pragma once

#include <cstdint>
#include <vector>

namespace copperstar {

// width x height 8-bit colour indices, row by row, with a palette of 256 colours of 8-bit red,
// green, blue (768 bytes): every palette entry is written, each row unfiltered, the whole
// compressed at zlib's level 9.
std::vector<uint8_t> indexedPng(const uint8_t* pixels, int width, int height,
                                const uint8_t* widePalette);

// A 320×200 frame of indices with the palette's 6-bit values widened to 8 bits
// (widenPalette): what a screenshot and `copperstar-capture frame --tick N` write.
std::vector<uint8_t> indexedPng(const uint8_t* frame, const uint8_t* palette);

// width x height pixels of 8-bit red, green, blue, row by row, the same way.
std::vector<uint8_t> rgbPng(const uint8_t* pixels, int width, int height);

// width x height pixels of 8-bit red, green, blue and alpha (not premultiplied), the same way.
std::vector<uint8_t> rgbaPng(const uint8_t* pixels, int width, int height);

} // namespace copperstar
