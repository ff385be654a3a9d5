#include "screen/background.h"
namespace copperstar {
// Placeholder until the background lands.
void composeBackground(uint8_t*, const uint8_t*, Palette&) {}
} // namespace copperstar
