// The screenshot key's file on Windows: the frame being shown as an indexed PNG of its 256
// colours (the same pixels and palette as `copperstar-capture frame --tick N`), written with
// zlib, under a name that tells N.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace copperstar {

struct SavedPng {
    bool saved = false;
    std::string path;  // the name written, or the one that could not be written
    std::string error; // why not, when not saved
};

// The PNG file's bytes: 320×200, 8-bit indices, the palette's 6-bit values widened to 8 bits.
std::vector<uint8_t> indexedPng(const uint8_t* frame, const uint8_t* palette);

// Writes the frame into folder as copperstar-tick-N.png, or copperstar-tick-N-2.png, -3, ...
// where that name is taken: a name that exists is never written over. A file that could not be
// written whole is removed again.
SavedPng saveScreenshotPng(const std::string& folder, uint64_t tick, const uint8_t* frame,
                           const uint8_t* palette);

} // namespace copperstar
