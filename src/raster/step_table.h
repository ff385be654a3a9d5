// StepTable: 128 rows (a count of lines or pixels) × 256 columns (the integer byte of a signed
// 8.8 difference) of signed 16-bit 8.8 steps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace copperstar {

constexpr std::size_t stepTableEntries = 128 * 256;
constexpr std::size_t stepTableBytes = stepTableEntries * 2;

// Fills all 128 × 256 entries: row 0 zeros, then [r][c] = trunc(s(c)·256 / r).
void buildStepTable(int16_t* table);

// The 8.8 step that moves a coordinate by the whole-unit part of difference in count steps.
int16_t lookupStep(const int16_t* table, uint16_t count, int16_t difference);

} // namespace copperstar
