// SineTable, CosineTable (scale 512, amplitude 511) and RowOffsets (y · 320).
#pragma once

#include <array>
#include <cstdint>

namespace copperstar {

constexpr int angleUnitsPerTurn = 512;

extern const std::array<int32_t, 512> sineTable;   // scale 512
extern const std::array<int32_t, 512> cosineTable; // scale 512
extern const std::array<uint16_t, 200> rowOffsets; // byte offset of row y in a FrameBuffer

} // namespace copperstar
