// StepTable: 128 rows (a count of lines or pixels) × 256 columns (the integer byte of a signed
// 8.8 difference) of signed 16-bit 8.8 steps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace copperstar {

constexpr uint32_t stepTableRows = 128;
constexpr std::size_t stepTableEntries = stepTableRows * 256;
constexpr std::size_t stepTableBytes = stepTableEntries * 2;

// Fills all 128 × 256 entries: row 0 zeros, then [r][c] = trunc(s(c)·256 / r), where s(c) is
// column c read as a signed byte. Row 0 first, then rows 1 to 127, each in column order.
void buildStepTable(int16_t* table);

// The 8.8 step that moves a coordinate by the whole-unit part of difference (8.8, wrapped
// 16-bit) in count steps: trunc(floor(difference / 256)·256 / count).
// Counts 0 to 127 read row count of the table (row 0 is all zeros). Counts of 128 or more,
// beyond the table, get the same quotient by one division.
// The step of column (0 to 255) over count lines or pixels by one division, for counts beyond
// the table: trunc(s(column)·256 / count).
inline int16_t divideStep(uint32_t column, uint32_t count) {
    const int32_t whole = int32_t(int8_t(uint8_t(column))) * 256; // floor(difference / 256)·256
    return int16_t(whole / int32_t(count));
}

inline int16_t lookupStep(const int16_t* table, uint16_t count, int16_t difference) {
    const uint32_t column = (uint32_t(uint16_t(difference)) >> 8) & 0xFFu;
    if (count < stepTableRows)
        return table[count * 256u + column];
    return divideStep(column, count);
}

} // namespace copperstar
