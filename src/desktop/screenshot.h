// The screenshot key's file: the frame being shown as the indexed PNG that
// `copperstar-capture frame --tick N` writes for the same state, under a name that tells N.
#pragma once

#include <cstdint>
#include <string>

namespace copperstar {

struct SavedScreenshot {
    bool saved = false;
    std::string path; // the name written, or the one that could not be written
    int error = 0;    // errno when not saved
};

// Writes frame (320×200 colour indices) through palette (256 entries of 6-bit red, green,
// blue) into folder as copperstar-tick-N.png, or copperstar-tick-N-2.png, -3, … where that
// name is taken: a name that exists is never written over (O_CREAT | O_EXCL). A file that
// could not be written whole is removed again.
SavedScreenshot saveScreenshot(const std::string& folder, uint64_t tick, const uint8_t* frame,
                               const uint8_t* palette);

} // namespace copperstar
