// The screenshot key's file on Windows: the frame being shown as the indexed PNG of
// picture/png_file.h, under a name that tells the tick N it shows.
#pragma once

#include <cstdint>
#include <string>

namespace copperstar {

struct SavedPng {
    bool saved = false;
    std::string path;  // the name written, or the one that could not be written
    std::string error; // why not, when not saved
};

// Writes the frame into folder as copperstar-tick-N.png, or copperstar-tick-N-2.png, -3, ...
// where that name is taken: a name that exists is never written over. A file that could not be
// written whole is removed again.
SavedPng saveScreenshotPng(const std::string& folder, uint64_t tick, const uint8_t* frame,
                           const uint8_t* palette);

} // namespace copperstar
