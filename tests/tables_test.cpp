// SineTable, CosineTable and RowOffsets as carried.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <vector>

#include "data/tables.h"
#include "support/sha256.h"

namespace copperstar {
namespace {

// Lays a table out as bytes, low byte first whatever the host's order, so that one digest holds on
// each host.
template <typename T, std::size_t N> std::vector<uint8_t> littleEndian(const std::array<T, N>& a) {
    std::vector<uint8_t> out;
    for (T v : a) {
        // Going through the unsigned type makes the shifts plain bit moves for negative entries: a
        // 16-bit -6 is 0xFFFA and gives FA, then FF.
        const auto u = static_cast<std::make_unsigned_t<T>>(v);
        for (std::size_t b = 0; b < sizeof(T); ++b)
            out.push_back(uint8_t(u >> (8 * b)));
    }
    return out;
}

TEST(Tables, BlocksArePinned) {
    EXPECT_EQ(testing::sha256Hex(littleEndian(sineTable)),
              "8910f2c8d9e0d21d2bb4b5a6108d4f033ecbcae50ee2fc6a88e23567d18f1e64");
    EXPECT_EQ(testing::sha256Hex(littleEndian(cosineTable)),
              "ab89ecd2a7c78190a2364b933fc5ac3e1d567dcfc00d1d7157d82edcb669db27");
    EXPECT_EQ(testing::sha256Hex(littleEndian(rowOffsets)),
              "b95a7de8e795cc7b8ee966fc7703b501c96bbf7555a1957cab2af9f9797b6cb3");
}

TEST(Tables, TellingValues) {
    struct Row {
        int i, sine, cosine;
    };
    const Row rows[] = {{0, 0, 511},       {1, 6, 511},      {32, 195, 473},   {64, 362, 362},
                        {128, 511, 0},     {256, 0, -511},   {384, -511, 0},   {457, -319, 399},
                        {458, -315, 403},  {459, -310, 407}, {460, -305, 411}, {461, -299, 414},
                        {511, -6, 511},    {54, 314, 403},   {52, 304, 411},   {330, -403, -314},
                        {332, -411, -304}, {192, 362, -362}};
    for (const Row& r : rows) {
        EXPECT_EQ(sineTable[r.i], r.sine) << "SineTable[" << r.i << "]";
        EXPECT_EQ(cosineTable[r.i], r.cosine) << "CosineTable[" << r.i << "]";
    }
}

// Every entry is trunc(512·f(2πi/512)) with ±512 stored as ±511, except SineTable[458] and [460],
// which lie one further from zero. The exact products keep at least 0.001 from any integer, so
// double precision decides every truncation here.
TEST(Tables, EntriesFollowTheTruncationRule) {
    const double pi = 3.14159265358979323846;
    // Truncates toward zero and pulls the two peaks in by one: entry 1 is 512·sin(2π/512) = 6.28,
    // so 6, while sine entry 128 is exactly 512 and becomes 511.
    auto rule = [](double v) {
        const int t = int(std::trunc(v));
        return t == 512 ? 511 : t == -512 ? -511 : t;
    };
    for (int i = 0; i < 512; ++i) {
        const double a = 2 * pi * i / 512;
        const int sineRule = rule(512 * std::sin(a));
        // Entry 54 is 314, so the rule gives -314 at its mirror 458, where the table holds -315;
        // likewise 460 holds -305 and not -304.
        const int expectSine = (i == 458 || i == 460) ? sineRule - 1 : sineRule;
        EXPECT_EQ(sineTable[i], expectSine) << "SineTable[" << i << "]";
        EXPECT_EQ(cosineTable[i], rule(512 * std::cos(a))) << "CosineTable[" << i << "]";
    }
}

TEST(Tables, AmplitudeIs511AndItsRunsAreExact) {
    auto inRange = [](int i, int lo, int hi) { return i >= lo && i <= hi; };
    for (int i = 0; i < 512; ++i) {
        EXPECT_LE(std::abs(sineTable[i]), 511);
        EXPECT_LE(std::abs(cosineTable[i]), 511);
        // A product stays at 511 or above for about 5.09 steps on either side of a peak, hence
        // eleven entries centred on 128.
        EXPECT_EQ(sineTable[i] == 511, inRange(i, 123, 133)) << i;
        EXPECT_EQ(sineTable[i] == -511, inRange(i, 379, 389)) << i;
        // The cosine peaks at entry 0, so its run wraps round the end of the table and is tested
        // in two parts.
        EXPECT_EQ(cosineTable[i] == 511, inRange(i, 0, 5) || inRange(i, 507, 511)) << i;
        EXPECT_EQ(cosineTable[i] == -511, inRange(i, 251, 261)) << i;
    }
}

// The two sine exceptions break the quarter-turn shift and the mirror symmetry, and only there.
TEST(Tables, ShiftAndMirrorHoldExceptAtTheExceptions) {
    // These are the cosine indexes whose partner, 128 further on, is sine entry 458 or 460.
    const std::set<int> shiftBreaks = {330, 332};
    // Each exception breaks the symmetry from both sides: 54 pairs with 458 and 52 with 460.
    const std::set<int> mirrorBreaks = {52, 54, 458, 460};
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(cosineTable[i] == sineTable[(i + 128) % 512], !shiftBreaks.count(i)) << i;
    // Starts at 1 because the mirror of entry 0 would be 512, one past the end.
    for (int i = 1; i < 512; ++i)
        EXPECT_EQ(sineTable[512 - i] == -sineTable[i], !mirrorBreaks.count(i)) << i;
}

TEST(Tables, RowOffsetsAreRowStarts) {
    for (int y = 0; y < 200; ++y)
        EXPECT_EQ(rowOffsets[y], 320 * y) << y;
    EXPECT_EQ(rowOffsets[0], 0);
    // 199 · 320; this exceeds 32,767, so the element type has to hold more than a signed 16-bit
    // value.
    EXPECT_EQ(rowOffsets[199], 63680);
}

} // namespace
} // namespace copperstar
