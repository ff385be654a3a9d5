// The static background behind the object, composed once at start-up.
#pragma once

#include <cstdint>

#include "data/frame_buffer.h"

namespace copperstar {

// Fills the 64,000 bytes of backgroundBuffer from titlePicture (a RIX3 block) and copies the
// picture's colours 0-31 over palette entries 32-63.
void composeBackground(uint8_t* backgroundBuffer, const uint8_t* titlePicture, Palette& palette);

} // namespace copperstar
