// The static background behind the object, composed once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/frame_buffer.h"

namespace copperstar {

// Fills the 64,000 bytes of backgroundBuffer from titlePicture (a RIX3 block) and copies the
// picture's colours 0-31 over palette entries 32-63.
void composeBackground(uint8_t* backgroundBuffer, const uint8_t* titlePicture, Palette& palette);

// Copies lineCount lines of wordCount double words (at least 1) from source to target, the first
// one offset bytes into both, each next one a screen line (320 bytes) further: the background
// put back over a box of a frame.
void copyBoxLines(uint8_t* target, const uint8_t* source, std::size_t offset, std::size_t wordCount,
                  int lineCount);

} // namespace copperstar
