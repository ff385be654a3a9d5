// Placeholder until the generated tables land.
#include "data/tables.h"
namespace copperstar {
const std::array<int32_t, 512> sineTable{};
const std::array<int32_t, 512> cosineTable{};
const std::array<uint16_t, 200> rowOffsets{};
} // namespace copperstar
