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

TEST(StepTable, LookupUsesTheWholeUnitPartOfTheDifference) {
    const std::vector<int16_t> block = builtBlock();
    struct Case {
        uint16_t count;
        uint16_t difference; // 8.8 bit pattern
        int step;
    };
    const Case cases[] = {
        {4, 0x0300, 192},    // 3.0 over 4
        {4, 0x03FF, 192},    // 3.996 steps like 3.0
        {4, 0x0100, 64},     // 1.0 over 4
        {3, 0x00FF, 0},      // 0.996: integer part 0
        {127, 0x00FF, 0},    //
        {1, 0xFFFF, -256},   // −1/256 steps like −1.0
        {127, 0xFFFF, -2},   //
        {3, 0xFF00, -85},    // truncated toward zero
        {1, 0x8000, -32768}, //
        {0, 0x7F00, 0},      // row 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookupStep(block.data(), c.count, int16_t(c.difference)), c.step)
            << "count " << c.count << " difference 0x" << std::hex << c.difference;
}

// Counts beyond the table's 127 rows are divided out: trunc(floor(d / 256)·256 / count), not the
// entry of row count mod 128.
TEST(StepTable, CountsOf128OrMoreAreDivided) {
    const std::vector<int16_t> block = builtBlock();
    struct Case {
        uint16_t count;
        uint16_t difference;
        int step;
    };
    const Case cases[] = {
        {128, 0x7F00, 254},  // row 0 would give 0
        {129, 0x0400, 7},    // row 1 would give 1024
        {129, 0xFFFF, -1},   // −256 / 129, truncated toward zero
        {200, 0x8000, -163}, // −32,768 / 200
        {200, 0x64C0, 128},  // 100.75 steps like 100.0
        {256, 0x0100, 1},    // row 0 would give 0
        {32768, 0x8000, -1}, //
        {65535, 0x7F00, 0},  //
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookupStep(block.data(), c.count, int16_t(c.difference)), c.step)
            << "count " << c.count << " difference 0x" << std::hex << c.difference;
}

} // namespace
