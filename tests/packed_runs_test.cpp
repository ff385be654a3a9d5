/*
 * Checks the run-length packing from both sides: packRuns and unpackRuns must be each other's
 * inverse, and unpackRuns must stop cleanly on cut input or too little room. A control byte n
 * below 128 is followed by n + 1 bytes to copy, one above 128 by a single byte to repeat 257 - n
 * times, and 128 itself is skipped. Unpacking goes through unpacked, which also watches for writes
 * past the given capacity.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../tools/pack_runs.h"
#include "data/blocks.h"
#include "data/packed_runs.h"

using namespace copperstar;

namespace {

std::vector<uint8_t> unpacked(const std::vector<uint8_t>& packed, std::size_t capacity) {
    // Room beyond the capacity, marked, to see that nothing is written past it.
    std::vector<uint8_t> out(capacity + 16, 0xEE);
    const std::size_t written = unpackRuns(packed.data(), packed.size(), out.data(), capacity);
    for (std::size_t i = capacity; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "written past the capacity at " << i;
    // Drops the marked bytes and any room not used, so a caller compares just what was reported as
    // written.
    out.resize(written);
    return out;
}

std::vector<uint8_t> repeated(std::size_t count, uint8_t value) {
    return std::vector<uint8_t>(count, value);
}

// Neighbouring bytes differ by 7, modulo 256, so there is no run in here and the packer has to use
// stretches.
std::vector<uint8_t> counting(std::size_t count) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(i * 7);
    return bytes;
}

std::vector<uint8_t> joined(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(PackedRuns, TheCarriedTitlePictureUnpacksToTheBlock) {
    const std::vector<uint8_t> packed(titlePicturePacked,
                                      titlePicturePacked + titlePicturePackedBytes);
    // Guards the gain in size: a picture stored without real packing would still unpack correctly.
    EXPECT_LT(packed.size(), titlePictureBytes / 4);
    const std::vector<uint8_t> out = unpacked(packed, titlePictureBytes);
    EXPECT_TRUE(
        std::equal(out.begin(), out.end(), titlePictureBlock.begin(), titlePictureBlock.end()));
}

// A run or a stretch holds 128 bytes at most, so lengths of 127, 128 and 129 stand on both sides
// of the split. The joined cases change between the two kinds, with a pair of equal bytes in the
// middle of a stretch.
TEST(PackedRuns, RoundTripsAtTheLimitsOfRunsAndStretches) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {5},
        {5, 5},
        repeated(3, 9),
        repeated(128, 1),
        repeated(129, 1),
        repeated(300, 0),
        counting(127),
        counting(128),
        counting(129),
        counting(400),
        joined({counting(10), repeated(2, 4), counting(5), repeated(3, 4), {4}}),
        joined({repeated(200, 8), counting(130), repeated(128, 255)}),
    };
    for (const auto& bytes : cases) {
        const std::vector<uint8_t> packed = packRuns(bytes.data(), bytes.size());
        EXPECT_EQ(unpacked(packed, bytes.size()), bytes) << "a case of " << bytes.size();
    }
}

TEST(PackedRuns, StopsWhereTheInputIsCutOrTheRoomEnds) {
    struct Case {
        std::vector<uint8_t> packed;
        std::size_t capacity;
        std::vector<uint8_t> expected;
    };
    // A piece that doesn't fit is left out whole, and what came before it stays. In {0, 7, 253, 9}
    // with room for 3, the 0 copies the 7, then 253 asks for 257 - 253 = 4 bytes where 2 are left,
    // so the result is {7}.
    const std::vector<Case> cases = {
        {{2, 1, 2}, 8, {}},                 // a stretch of 3 with 2 bytes left
        {{0, 7, 253}, 8, {7}},              // a run without its byte
        {{0, 7, 253, 9}, 3, {7}},           // a run of 4 with room for 2
        {{2, 1, 2, 3}, 2, {}},              // a stretch of 3 with room for 2
        {{128, 254, 6, 128}, 8, {6, 6, 6}}, // 128 is skipped
        {{129, 1}, 200, repeated(128, 1)},  // the longest run
    };
    for (const Case& c : cases)
        EXPECT_EQ(unpacked(c.packed, c.capacity), c.expected);
}
