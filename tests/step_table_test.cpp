#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raster/step_table.h"

namespace {

using namespace copperstar;

// The step-table block as the program obtains it: 66,560 bytes, of which the table uses the first
// 65,536.
constexpr std::size_t stepBlockWords = 66560 / 2;
constexpr int16_t untouched = 0x5A5A;

std::vector<int16_t> builtBlock() {
    std::vector<int16_t> block(stepBlockWords, untouched);
    buildStepTable(block.data());
    return block;
}

TEST(StepTable, SampleEntries) {
    const std::vector<int16_t> block = builtBlock();
    struct Sample {
        int row, column, entry;
    };
    const Sample samples[] = {
        {1, 127, 127 * 256}, {1, 128, -32768}, {1, 255, -256}, {2, 255, -128},
        {3, 1, 85},          {3, 255, -85},    {127, 1, 2},    {127, 127, 256},
        {127, 128, -258},    {127, 255, -2},   {5, 0, 0},      {100, 0, 0},
    };
    for (const Sample& s : samples)
        EXPECT_EQ(block[std::size_t(s.row * 256 + s.column)], s.entry)
            << "row " << s.row << " column " << s.column;
    for (int column = 0; column < 256; ++column)
        EXPECT_EQ(block[std::size_t(column)], 0) << "row 0 column " << column;
}

TEST(StepTable, LastEntryAtByte65534AndNothingBeyond) {
    const std::vector<int16_t> block = builtBlock();
    EXPECT_EQ(block[65534 / 2], -2);
    for (std::size_t word = stepTableEntries; word < stepBlockWords; ++word)
        ASSERT_EQ(block[word], untouched) << "word " << word;
}

// The step of an integer byte of a difference (read as a signed byte) over a count of 0 to 127:
// its entry in the row of the count.
TEST(StepTable, LookupReadsTheRowOfTheCount) {
    const std::vector<int16_t> block = builtBlock();
    struct Case {
        uint32_t count;
        uint32_t column; // the integer byte of an 8.8 difference
        int step;
    };
    const Case cases[] = {
        {4, 0x03, 192},    // 3.0 over 4
        {4, 0x01, 64},     // 1.0 over 4
        {3, 0x00, 0},      // a difference below one unit
        {127, 0x00, 0},    //
        {1, 0xFF, -256},   // −1.0
        {127, 0xFF, -2},   //
        {3, 0xFF, -85},    // truncated toward zero
        {1, 0x80, -32768}, //
        {127, 0x7F, 256},  // the last row
        {0, 0x7F, 0},      // row 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookupStep(block.data(), c.count, c.column), c.step)
            << "count " << c.count << " column 0x" << std::hex << c.column;
}

// Counts beyond the table's 127 rows are divided out: trunc(s(column)·256 / count), not the
// entry of row count mod 128.
TEST(StepTable, CountsOf128OrMoreAreDivided) {
    const std::vector<int16_t> block = builtBlock();
    struct Case {
        uint32_t count;
        uint32_t column;
        int step;
    };
    const Case cases[] = {
        {128, 0x7F, 254},  // row 0 would give 0
        {129, 0x04, 7},    // row 1 would give 1024
        {129, 0xFF, -1},   // −256 / 129, truncated toward zero
        {200, 0x80, -163}, // −32,768 / 200
        {200, 0x64, 128},  // 100.0 over 200
        {256, 0x01, 1},    // row 0 would give 0
        {32768, 0x80, -1}, //
        {65535, 0x7F, 0},  //
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookupStep(block.data(), c.count, c.column), c.step)
            << "count " << c.count << " column 0x" << std::hex << c.column;
}

} // namespace
