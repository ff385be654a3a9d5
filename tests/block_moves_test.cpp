// The DOS runtime's block moves (memcpy and memset there), built for 32-bit x86 and run on the
// host: the same instructions as in the DOS image, against byte-by-byte moves, for every length
// remainder and alignment, with guard bytes on both sides; and the line by line copy of a box
// of the background.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/block_moves.h"
#include "screen/background.h"

namespace {

constexpr std::size_t room = 64 * 1024 + 64;
std::uint8_t source[room];
std::uint8_t target[room];
std::uint8_t expected[room];
int failures = 0;

void fail(const char* what, std::size_t count, std::size_t offset) {
    if (++failures <= 10)
        std::printf("FAIL: %s of %zu bytes at offset %zu differs from the byte moves\n", what,
                    count, offset);
}

void prepare() {
    for (std::size_t i = 0; i < room; ++i) {
        source[i] = std::uint8_t(i * 131 + 7);
        target[i] = expected[i] = std::uint8_t(i * 29 + 3);
    }
}

void checkCopy(std::size_t count, std::size_t offset) {
    prepare();
    for (std::size_t i = 0; i < count; ++i)
        expected[16 + offset + i] = source[3 + i];
    copperstar::dos::copyBlock(target + 16 + offset, source + 3, count);
    if (std::memcmp(target, expected, room) != 0)
        fail("copy", count, offset);
}

void checkFill(std::size_t count, std::size_t offset, std::uint8_t value) {
    prepare();
    for (std::size_t i = 0; i < count; ++i)
        expected[16 + offset + i] = value;
    copperstar::dos::fillBlock(target + 16 + offset, value, count);
    if (std::memcmp(target, expected, room) != 0)
        fail("fill", count, offset);
}

// The background put back over a box: lines of whole double words, a screen line apart.
void checkBox(std::size_t offset, std::size_t words, int lines) {
    prepare();
    for (int line = 0; line < lines; ++line)
        for (std::size_t i = 0; i < 4 * words; ++i) {
            const std::size_t at = offset + std::size_t(line) * 320 + i;
            expected[at] = source[at];
        }
    copperstar::copyBoxLines(target, source, offset, words, lines);
    if (std::memcmp(target, expected, room) != 0)
        fail("box copy", words * 4 * std::size_t(lines), offset);
}

} // namespace

int main() {
    // One double word, a box, the whole screen; no line at all copies nothing.
    struct Box {
        std::size_t offset, words;
        int lines;
    } boxes[] = {{0, 1, 1}, {320 * 17 + 44, 47, 150}, {0, 80, 200}, {316, 1, 199}, {640, 5, 0}};
    for (const Box& box : boxes)
        checkBox(box.offset, box.words, box.lines);
    const std::size_t large[] = {768, 63999, 64000, 64001, 64002, 64003, 65536};
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t count = 0; count < 40; ++count) {
            checkCopy(count, offset);
            checkFill(count, offset, std::uint8_t(count == 0 ? 0xFF : count * 37));
        }
        for (std::size_t count : large) {
            checkCopy(count, offset);
            checkFill(count, offset, 2);
        }
    }
    if (failures == 0)
        std::printf("PASS\n");
    return failures == 0 ? 0 : 1;
}
