#include "screen/background.h"

#include <cstddef>
#include <cstring>

namespace copperstar {

namespace {

constexpr std::size_t picturePixelsOffset = 778; // behind the 10-byte header and 768-byte palette
constexpr std::size_t picturePaletteOffset = 10; // picture palette entry 0
constexpr std::size_t pictureRowsPlaced = 115;   // whatever the header says
constexpr std::size_t pictureFirstRow = 44;      // background row of picture row 0
constexpr std::size_t mergedPaletteEntry = 32;   // picture colour 0 lands on entry 32
constexpr std::size_t mergedPaletteEntries = 32; // picture colours 0-31
constexpr uint8_t bandColour = 0;
constexpr uint8_t frameLineColour = 255;
constexpr uint8_t fieldColour = 48;
constexpr uint8_t pictureColourOffset = 32;

} // namespace

void composeBackground(uint8_t* backgroundBuffer, const uint8_t* titlePicture, Palette& palette) {
    const std::size_t width = screenWidth;
    // 1. Black over the whole frame: the bands at the top and bottom stay so.
    std::memset(backgroundBuffer, bandColour, frameBufferBytes);
    // 2. Rows 9-190 in the frame-line colour: rows 9 and 190 stay so.
    std::memset(backgroundBuffer + 9 * width, frameLineColour, 182 * width);
    // 3. The field, rows 10-189.
    std::memset(backgroundBuffer + 10 * width, fieldColour, 180 * width);
    // 4. Picture rows 0-114 at rows 44-158, each value moved up by 32 (wrapping in the byte).
    const uint8_t* pixels = titlePicture + picturePixelsOffset;
    uint8_t* target = backgroundBuffer + pictureFirstRow * width;
    for (std::size_t i = 0; i < pictureRowsPlaced * width; ++i)
        target[i] = static_cast<uint8_t>(pixels[i] + pictureColourOffset);
    // 5. The picture's colours 0-31 become palette entries 32-63.
    std::memcpy(palette.data() + 3 * mergedPaletteEntry, titlePicture + picturePaletteOffset,
                3 * mergedPaletteEntries);
}

void copyBoxLines(uint8_t* target, const uint8_t* source, std::size_t offset, std::size_t wordCount,
                  int lineCount) {
    if (lineCount <= 0)
        return;
#if defined(__i386__)
    // One string move a line (a processor that counts instructions takes it as one), the line's
    // start and count in registers: no call per line.
    uint8_t* to = target + offset;
    const uint8_t* from = source + offset;
    const std::size_t skip = screenWidth - 4 * wordCount; // to the next line's start
    asm volatile("cld\n"
                 "1:\n\t"
                 "mov %[words], %%ecx\n\t"
                 "rep movsl (%%esi), %%es:(%%edi)\n\t"
                 "add %[skip], %%esi\n\t"
                 "add %[skip], %%edi\n\t"
                 "decl %[lines]\n\t"
                 "jnz 1b"
                 : "+S"(from), "+D"(to), [lines] "+r"(lineCount)
                 : [words] "r"(wordCount), [skip] "r"(skip)
                 : "ecx", "cc", "memory");
#else
    for (int line = 0; line < lineCount; ++line, offset += screenWidth)
        std::memcpy(target + offset, source + offset, 4 * wordCount);
#endif
}

} // namespace copperstar
