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

// The 8.8 step that moves a coordinate by the whole units of a difference in count lines or
// pixels, from column, the integer byte of the difference (bits 8-15 of its 8.8 pattern):
// trunc(s(column)·256 / count). Counts 0 to 127 read row count of the table (row 0 is all
// zeros); counts of 128 or more, beyond the table, get the same quotient by one division.
// Inline, so that the edge and span loops pay no call, and a caller whose counts are known to
// be below 128 no division.
inline int16_t lookupStep(const int16_t* table, std::size_t count, std::size_t column) {
    if (count < stepTableRows) {
        // The row's address as one pointer, which both of a caller's columns then index: left
        // to itself, GCC adds the row's offset to each column apart, an instruction more a line.
        const int16_t* row = static_cast<const int16_t*>(
            __builtin_assume_aligned(table + count * 256, 2)); // the row of this count
        return row[column];
    }
    const int32_t whole = int32_t(int8_t(uint8_t(column))) * 256;
    return int16_t(whole / int32_t(count));
}

} // namespace copperstar
