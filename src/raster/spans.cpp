// Span filling: texels of the EnvironmentMap along every line of a face.
#include <cstddef>
#include <cstdint>

#include "data/frame_buffer.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

namespace copperstar {

namespace {

// Texel address: the integer byte of u (bits 24-31) as the high byte and that of v (bits 8-15)
// as the low byte, plus the map centre 0x8080 in one 16-bit addition. Multiplying the two
// bytes by 257 (x + x·256) copies v's byte next to u's, into bits 16-23; the address is then
// bits 16-31, where adding 0x8080 wraps at 16 bits because the sum wraps at 32. The factor's
// extra 2^24 moves both bytes past bit 31, so it changes nothing, but it makes the compiler
// use one multiplication instead of a shift and an addition.
inline uint32_t texelAddress(uint32_t uv) {
    return ((uv & 0xFF00FF00u) * 0x01000101u + 0x80800000u) >> 16;
}

// The pixels from end + offset (offset negative) up to just before end, starting at the packed
// u:v uv. The offset counts up to 0, so that it is the loop's only running value besides uv.
inline void drawSpanFrom(uint8_t* __restrict end, std::ptrdiff_t offset, uint32_t uv, uint32_t step,
                         const uint8_t* __restrict environmentMap) {
    do {
        end[offset] = environmentMap[texelAddress(uv)];
        uv += step; // one 32-bit addition: the carry out of v passes into u
    } while (++offset != 0);
}

// count pixels (at least 1) ending just before end, starting at the packed u:v uv. The pixels
// are counted by a negative offset from the end up to 0, so that the count is the loop's only
// running value besides uv.
inline void drawSpan(uint8_t* __restrict end, uint32_t count, uint32_t uv, uint32_t step,
                     const uint8_t* __restrict environmentMap) {
    std::ptrdiff_t offset = -std::ptrdiff_t(count);
    do {
        end[offset] = environmentMap[texelAddress(uv)];
        uv += step; // one 32-bit addition: the carry out of v passes into u
    } while (++offset != 0);
}

// The per-pixel steps of a span of pixelCount pixels (at least 1) between the packed u:v of
// its two ends: the steps of the integer bytes of the differences over the count.
// u's byte is bits 24-31 of the right end less the left end's u half alone (no borrow from
// v); v's is bits 8-15 of the whole difference, which the high halves cannot reach.
inline uint32_t spanStep(const int16_t* stepTable, uint32_t pixelCount, uint32_t leftUV,
                         uint32_t rightUV) {
    const uint32_t uColumn = (rightUV - (leftUV & 0xFFFF0000u)) >> 24;
    const uint32_t vColumn = ((rightUV - leftUV) >> 8) & 0xFFu;
    return packUV(lookupStep(stepTable, pixelCount, uColumn),
                  lookupStep(stepTable, pixelCount, vColumn));
}

} // namespace

void fillSpans(const EdgeTables& edges, const RasterTarget& target, int16_t firstLine,
               uint16_t rowStart) {
    const int16_t* stepTable = target.stepTable;
    const uint8_t* environmentMap = target.environmentMap;
    uint8_t* row = target.backBuffer + rowStart;

    for (int index = edgeIndex(firstLine); index < edgeIndex(closingMarkLine);
         ++index, row += screenWidth) {
        // Integer parts of the 16.16 ends, signed; their difference needs 17 bits.
        const int right = int16_t(uint32_t(edges.rightX[index]) >> 16);
        const int left = int16_t(uint32_t(edges.leftX[index]) >> 16);
        const int width = right - left;
        if (uint32_t(width) >= 32768u) {
            if (width < 0)
                return; // an end mark, or the two sides have crossed
            continue;   // 32,768 pixels or more: a width that reads as negative in 16 bits
        }
        const uint32_t pixelCount = uint32_t(width) + 1;
        const uint32_t leftUV = edges.leftUV[index]; // packed u:v
        const uint32_t step = spanStep(stepTable, pixelCount, leftUV, edges.rightUV[index]);

        // Only columns 0 to 319 are written: the common case has left >= 0 and right <= 319,
        // both sign bits clear in one test.
        if ((left | (screenWidth - 1 - right)) >= 0) {
            drawSpan(row + right + 1, pixelCount, leftUV, step, environmentMap);
            continue;
        }
        // A span cut on the left starts with the coordinates it would have reached at column 0.
        if (right < 0 || left >= screenWidth)
            continue;
        const int first = left < 0 ? 0 : left;
        const int last = right < screenWidth ? right : screenWidth - 1;
        const uint32_t uv = leftUV + uint32_t(first - left) * step;
        drawSpan(row + last + 1, uint32_t(last - first + 1), uv, step, environmentMap);
    }
}

void fillSpansInsidePortable(const EdgeTables& edges, const RasterTarget& target,
                             std::ptrdiff_t firstLine, std::ptrdiff_t rowStart) {
    const int16_t* stepTable = target.stepTable;
    const uint8_t* environmentMap = target.environmentMap;
    uint8_t* row = target.backBuffer + rowStart;

    // The closing mark at line 200 ends the face at the latest.
    for (std::ptrdiff_t index = firstLine - edgeTableFirstLine;; ++index, row += screenWidth) {
        // Integer parts of the ends, at pointer width: the right one also places the span.
        const std::ptrdiff_t right = edges.rightX[index] >> 16;
        const std::ptrdiff_t width = right - (edges.leftX[index] >> 16);
        if (width < 0)
            return;                                  // an end mark, or the two sides have crossed
        const uint32_t leftUV = edges.leftUV[index]; // packed u:v
        // The column bytes as in spanStep, from one difference: the right end less the left
        // end's u half alone is the difference plus the left end's v half.
        const uint32_t difference = edges.rightUV[index] - leftUV; // packed u:v
        const std::size_t count = std::size_t(width) + 1;
        if (count >= stepTableRows)
            __builtin_unreachable(); // at most 127 pixels: the step table's rows alone
        const uint32_t step =
            packUV(lookupStep(stepTable, count, (difference + (leftUV & 0xFFFFu)) >> 24),
                   lookupStep(stepTable, count, uint8_t(difference >> 8)));
        // ~width is −(width + 1): the first pixel's offset from the span's end.
        drawSpanFrom(row + right + 1, ~width, leftUV, step, environmentMap);
    }
}

#if defined(__i386__)

// The same steps in 32-bit x86 instructions, for the 386 and 486 of the DOS build, where the
// compiler runs out of registers. Its tables come from the small faces' sides of that build,
// which add the line's row offset less 32,768 to the integer half of every x entry (rowFoldedX):
// the right end's integer half, read as a signed value, is then the offset of the span's last
// pixel in the back buffer less 32,768, and the width is still the difference of the two halves
// in 16 bits. The lines' entries, the end of the
// span, u:v, its step and the texel address stay in registers. The step row's entry of a column
// is found from one index, the width in the high byte beside the column (both below 256); the u
// step is read as the high half of the double word that ends with it, and the v step then
// replaces the low half. A texel address is built in BX: the high half of u:v shifted in (SHLD)
// brings u's integer byte to BH, v's integer byte is moved to BL, and the map centre 0x8080 is
// added in 16 bits, which wraps as the 32-bit form does. The pixels are written two a block,
// stored together as one word, each block at a fixed distance left of the span's last pixel,
// with no count and no loop: a span jumps from a table of entries (one a width) into a run of
// such blocks and runs through its last one. An even count has a run of 64 that ends with the
// span's last pixel; an odd count one of 63 that ends a pixel before it, and a block of one pixel
// last. (Most spans are one to six pixels wide.) A span of one pixel, about a sixth of them,
// never adds its step: it skips the step's reads and is drawn on its own.
//
// In real mode (the DOS build) FS holds the step table's segment, GS the map's and, while a face
// is filled, ES the back buffer's (loadSpanSegments finds them once a frame), and the 16-bit
// address BX + 0x8080 wraps by itself; every entry read lies within 64 KB of its segment.
// Elsewhere (a 32-bit test build) the same values are read through the tables' addresses on the
// stack, and the wrap is a 16-bit addition.
#if defined(COPPERSTAR_REAL_MODE)
extern "C" {
uint16_t copperstarBackSegment; // the back buffer's segment, for ES
}
#define COPPERSTAR_SPAN_PROLOGUE                                                                   \
    "push %ebp\n\t"                                                                                \
    "push %es\n\t" /* ES: the back buffer (MOV ES from a 32-bit address) */                        \
    ".byte 0x67, 0x8e, 0x05\n\t"                                                                   \
    ".long copperstarBackSegment\n\t"
#define COPPERSTAR_SPAN_BASE ""
#define COPPERSTAR_SPAN_STEP                                                                       \
    "mov %fs:510(,%eax,2), %esi\n\t"                                                               \
    "mov %fs:512(,%ebx,2), %si\n\t"
#define COPPERSTAR_SPAN_TEXEL(to) "mov %gs:0x8080(%bx), %" to "\n\t"
#define COPPERSTAR_SPAN_CODE "%cs:" /* the entries lie beside the code */
#define COPPERSTAR_SPAN_ROW "%es:"
#define COPPERSTAR_SPAN_EPILOGUE                                                                   \
    "pop %es\n\t"                                                                                  \
    "pop %ebp"
#else
#define COPPERSTAR_SPAN_PROLOGUE                                                                   \
    "push %ebp\n\t"                                                                                \
    "push %esi\n\t" /* 8(%esp): the map */                                                         \
    "push %edx\n\t" /* 4(%esp): the step table */                                                  \
    "push %eax\n\t" /* 0(%esp): the back buffer */
#define COPPERSTAR_SPAN_BASE "add (%esp), %edi\n\t"
#define COPPERSTAR_SPAN_STEP                                                                       \
    "mov 4(%esp), %esi\n\t"                                                                        \
    "mov 512(%esi,%ebx,2), %bx\n\t"                                                                \
    "mov 510(%esi,%eax,2), %esi\n\t"                                                               \
    "mov %bx, %si\n\t"
#define COPPERSTAR_SPAN_TEXEL(to)                                                                  \
    "add $0x8080, %bx\n\t"                                                                         \
    "movzwl %bx, %ebx\n\t"                                                                         \
    "add 8(%esp), %ebx\n\t"                                                                        \
    "mov (%ebx), %" to "\n\t"
#define COPPERSTAR_SPAN_CODE ""
#define COPPERSTAR_SPAN_ROW ""
#define COPPERSTAR_SPAN_EPILOGUE                                                                   \
    "add $12, %esp\n\t"                                                                            \
    "pop %ebp"
#endif

// One texel into the byte register to, and u:v moved on.
#define COPPERSTAR_SPAN_PIXEL(to)                                                                  \
    "shld $16, %edx, %ebx\n\t" /* BX: the high half of u:v */                                      \
    "mov %dh, %bl\n\t" COPPERSTAR_SPAN_TEXEL(to) "add %esi, %edx\n\t"

// A line's span: EDI the offset of its last pixel less 32,768 (in a 32-bit test build its address
// less 32,768), CX the width, then the jump to 1 (two pixels or more), 7 (one) or 6 (an end mark,
// or sides that have crossed): the integer halves compare as signed 16-bit values.
#define COPPERSTAR_SPAN_LINE                                                                       \
    "movswl 2400+2(%ebp), %edi\n\t" /* the right end's integer half */                             \
    "mov %di, %cx\n\t" COPPERSTAR_SPAN_BASE "sub 2(%ebp), %cx\n\t"

// The routine itself (copperstarSpansInside): EDI the first line's leftX entry; in a 32-bit test
// build EAX the back buffer, EDX the step table and ESI the map. EBP is kept, every other
// register may change. The small faces' way of drawTriangle calls it straight after its sides.
static_assert(offsetof(EdgeTables, rightX) == 2400 && offsetof(EdgeTables, leftUV) == 4800 &&
              offsetof(EdgeTables, rightUV) == 7200 && screenWidth == 320);
// clang-format off
asm(".pushsection .text.copperstarSpansInside,\"ax\"\n\t"
    ".globl copperstarSpansInside\n\t"
    ".type copperstarSpansInside, @function\n"
    "copperstarSpansInside:\n\t"
    COPPERSTAR_SPAN_PROLOGUE
        "mov %edi, %ebp\n\t"
        "xor %ecx, %ecx\n\t"                   // ECX's high half stays 0: CX is the width
        "jmp 5f\n"                                // the test of the first line
        "1:\n\t"
        "mov 4800(%ebp), %edx\n\t"
        "mov 7200(%ebp), %ebx\n\t"
        "sub %edx, %ebx\n\t"                   // the difference of the ends
        "movzwl %dx, %eax\n\t"
        "add %ebx, %eax\n\t"
        "shr $24, %eax\n\t"                     // the u column
        "movzbl %bh, %ebx\n\t"                 // the v column
        "mov %cl, %ah\n\t"                     // the width beside each: the entries
        "mov %cl, %bh\n\t"
        COPPERSTAR_SPAN_STEP                      // the step into ESI
        "jmp *" COPPERSTAR_SPAN_CODE "copperstarSpanEntries(,%ecx,4)\n"    // into the pixels at the width's entry
        ".LspanEven:\n\t"                         // an even count: pairs from 127 left of EDI
        ".set .LspanColumn, -127\n\t"
        ".rept 64\n\t"
        COPPERSTAR_SPAN_PIXEL("al")
        COPPERSTAR_SPAN_PIXEL("ah")
        "mov %ax, " COPPERSTAR_SPAN_ROW ".LspanColumn + 32768(%edi)\n\t"
        ".set .LspanColumn, .LspanColumn + 2\n\t"
        ".endr\n"
        ".LspanEvenEnd:\n\t"                    // the next line, as at 4 below, without the jump there
        "add $4, %ebp\n\t"
        COPPERSTAR_SPAN_LINE
        "jg 1b\n\t"
        "je 7f\n\t"
        "jmp 6f\n"
        ".LspanOdd:\n\t"                          // an odd count: pairs from 126 left, one more
        ".set .LspanColumn, -126\n\t"
        ".rept 63\n\t"
        COPPERSTAR_SPAN_PIXEL("al")
        COPPERSTAR_SPAN_PIXEL("ah")
        "mov %ax, " COPPERSTAR_SPAN_ROW ".LspanColumn + 32768(%edi)\n\t"
        ".set .LspanColumn, .LspanColumn + 2\n\t"
        ".endr\n\t"
        COPPERSTAR_SPAN_PIXEL("al")
        "mov %al, " COPPERSTAR_SPAN_ROW "32768(%edi)\n\t"
        ".pushsection .rodata.copperstarSpanEntries,\"a\"\n\t"
        ".p2align 2\n"
        "copperstarSpanEntries:\n\t"                      // width w: w + 1 pixels
        ".set .LspanWidth, 0\n\t"
        ".rept 128\n\t"
        ".if .LspanWidth & 1\n\t"
        ".long .LspanEven + (64 - (.LspanWidth + 1) / 2) * ((.LspanEvenEnd - .LspanEven) / 64)\n\t"
        ".else\n\t"
        ".long .LspanOdd + (63 - .LspanWidth / 2) * ((.LspanEvenEnd - .LspanEven) / 64)\n\t"
        ".endif\n\t"
        ".set .LspanWidth, .LspanWidth + 1\n\t"
        ".endr\n\t"
        ".popsection\n"
        "4:\n\t"
        "add $4, %ebp\n"
        "5:\n\t"
        COPPERSTAR_SPAN_LINE
        "jg 1b\n\t"
        "jne 6f\n"                               // an end mark, or the sides have crossed
        "7:\n\t"                                 // one pixel: its step is never added, and its
        "mov 4800 + 3(%ebp), %bh\n\t"          // texel address is the integer bytes of u and v
        "mov 4800 + 1(%ebp), %bl\n\t"
        COPPERSTAR_SPAN_TEXEL("al")
        "mov %al, " COPPERSTAR_SPAN_ROW "32768(%edi)\n\t"
        "add $4, %ebp\n\t"                   // the next line, as at 4, without the jump there
        COPPERSTAR_SPAN_LINE
        "jg 1b\n\t"
        "je 7b\n"
        "6:\n\t"
        COPPERSTAR_SPAN_EPILOGUE
    "\n\t"
    "retl\n\t"
    ".size copperstarSpansInside, . - copperstarSpansInside\n\t"
    ".popsection");
// clang-format on

#if defined(COPPERSTAR_REAL_MODE)
void loadSpanSegments(const RasterTarget& target) {
    // The image's segment: a pointer plus its base is the linear address. The back buffer is a
    // block of its own, which starts on a paragraph.
    uint16_t image;
    asm("mov %%cs, %0" : "=r"(image));
    const uint32_t base = uint32_t(image) << 4;
    const uint16_t steps = uint16_t((base + reinterpret_cast<uintptr_t>(target.stepTable)) >> 4);
    const uint16_t map = uint16_t((base + reinterpret_cast<uintptr_t>(target.environmentMap)) >> 4);
    copperstarBackSegment = uint16_t((base + reinterpret_cast<uintptr_t>(target.backBuffer)) >> 4);
    asm volatile("mov %0, %%fs\n\t"
                 "mov %1, %%gs"
                 :
                 : "r"(steps), "r"(map)
                 : "memory");
}
#endif

void fillSpansInside(const EdgeTables& edges, const RasterTarget& target, std::ptrdiff_t firstLine,
                     std::ptrdiff_t) {
    const EdgeX* lines = &edges.leftX[firstLine - edgeTableFirstLine];
    uint8_t* backBuffer = target.backBuffer;
    const int16_t* steps = target.stepTable; // row 1 (a span of width 0) at byte 512
    const uint8_t* map = target.environmentMap;
    asm volatile("calll copperstarSpansInside"
                 : "+a"(backBuffer), "+d"(steps), "+S"(map), "+D"(lines)
                 :
                 : "ebx", "ecx", "cc", "memory");
}

#else

void fillSpansInside(const EdgeTables& edges, const RasterTarget& target, std::ptrdiff_t firstLine,
                     std::ptrdiff_t rowStart) {
    fillSpansInsidePortable(edges, target, firstLine, rowStart);
}

#endif

} // namespace copperstar
