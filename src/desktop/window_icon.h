// The window icon: the ring on its background, drawn at build time by the intro's own frame
// code (tools/icon/make_icon.cpp), the same picture as the installed icons.
#pragma once

#include <cstdint>

namespace copperstar {

constexpr int windowIconSize = 64;

// windowIconSize x windowIconSize pixels, rows from the top, each four bytes red, green, blue,
// alpha in memory order (SDL_PIXELFORMAT_RGBA32, pitch windowIconSize * 4). Fully opaque.
extern const uint8_t windowIconPixels[windowIconSize * windowIconSize * 4];

} // namespace copperstar
