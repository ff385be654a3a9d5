// FrameBuffer geometry: 320 columns × 200 rows, one colour index per byte, row-major.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace copperstar {

constexpr int screenWidth = 320;
constexpr int screenHeight = 200;
constexpr std::size_t frameBufferBytes = std::size_t(screenWidth) * screenHeight; // 64,000

// A rectangle of the screen: columns left to right and lines top to bottom, both ends
// included; empty when an end lies before the other.
struct ScreenBox {
    int16_t left, top, right, bottom;
};
constexpr ScreenBox wholeScreen{0, 0, screenWidth - 1, screenHeight - 1};

// Palette: 256 entries of red, green, blue, each a 6-bit intensity 0-63.
constexpr std::size_t paletteEntries = 256;
constexpr std::size_t paletteBytes = paletteEntries * 3;
using Palette = std::array<uint8_t, paletteBytes>;

} // namespace copperstar
