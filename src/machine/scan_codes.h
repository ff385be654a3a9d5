// The keyboard controller's side of a key: PC scan codes of set 1 for the keys of a modern
// keyboard, named by their USB HID usage (keyboard page), which is also SDL's scancode number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace copperstar {

constexpr std::size_t maxScanCodeBytes = 6; // the Pause key's press

// Writes the scan code bytes the controller sends when the key is pressed (make code, also
// for a typematic repeat) or released (break code = make | 80h), E0h-prefixed for the extended
// keys. Returns how many bytes were written: 0 for a key the PC keyboard does not have.
std::size_t pcScanCodes(uint16_t usage, bool pressed, uint8_t (&out)[maxScanCodeBytes]);

} // namespace copperstar
