// A frame as an indexed PNG of its 256 colours, written with zlib: the bytes of every host's
// screenshot key and of `copperstar-capture frame --tick N`.
#pragma once

#include <cstdint>
#include <vector>

namespace copperstar {

// The PNG file's bytes: 320×200, 8-bit indices, the palette's 6-bit values widened to 8 bits.
std::vector<uint8_t> indexedPng(const uint8_t* frame, const uint8_t* palette);

} // namespace copperstar
