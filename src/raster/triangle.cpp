// Triangle set-up and edge scanning into the EdgeTables.
#include <cstddef>

#include "data/frame_buffer.h"
#include "data/tables.h"
#include "raster/edge_scan.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

// GCC vectorises the edge loops of the small faces' sides, and the set-up of its vector loop
// costs more than it saves on sides of 10 to 20 lines: drawTriangle keeps them scalar.
#if defined(__GNUC__) && !defined(__clang__)
#define COPPERSTAR_SCALAR_LOOPS __attribute__((optimize("no-tree-vectorize")))
#else
#define COPPERSTAR_SCALAR_LOOPS
#endif

// The code segment, where the side entries of the 32-bit x86 build lie beside the code.
#if defined(COPPERSTAR_REAL_MODE)
#define COPPERSTAR_SIDE_ENTRIES_CODE "%cs:"
// The span filling's tables and back buffer: in real mode FS, GS and ES reach them
// (loadSpanSegments); elsewhere EDX, ESI and EAX hold them, read from the RasterTarget in ECX.
#define COPPERSTAR_SMALL_SPAN_TABLES ""
// The sides' step reads, EAX and EDX the entries of u's and v's steps in the count's row: FS
// holds the step table's segment.
#define COPPERSTAR_SIDE_STEP_READS                                                                 \
    "mov %fs:-2(,%eax,2), %eax\n\t" /* u's step in the high half */                                \
    "mov %fs:(,%edx,2), %ax\n\t"    /* v's in the low half */
#else
// Elsewhere the step table is above the return address.
#define COPPERSTAR_SIDE_STEP_READS                                                                 \
    "add %eax, %eax\n\t"                                                                           \
    "add 4(%esp), %eax\n\t"                                                                        \
    "add %edx, %edx\n\t"                                                                           \
    "add 4(%esp), %edx\n\t"                                                                        \
    "mov -2(%eax), %eax\n\t"                                                                       \
    "mov (%edx), %ax\n\t"
#define COPPERSTAR_SMALL_SPAN_TABLES                                                               \
    "mov (%ecx), %eax\n\t"                                                                         \
    "mov 4(%ecx), %edx\n\t"                                                                        \
    "mov 8(%ecx), %esi\n\t"
#define COPPERSTAR_SIDE_ENTRIES_CODE ""
#endif

namespace copperstar {

#if defined(__i386__)
// The lines of a small face's side in 32-bit x86 instructions (the DOS build): a run of 128
// blocks, each storing one line's x (ESI) and u:v (EDI) at a fixed distance above the lower
// corner's entries and stepping them by EAX and EDX, ended by one return. A side of n lines is
// called at block 128 − n, from the entries' table. The distances are counted from EBX, 1,024
// bytes below the lower corner's x entry, so that every one of them is four bytes long, as is
// every block. The u:v entries lie 4,800 bytes after the x entries in both sides' tables. Every
// x entry is stored as rowFoldedX of its value, for the span filling of the same build.
static_assert(offsetof(EdgeTables, rightUV) - offsetof(EdgeTables, rightX) == 4800 &&
              offsetof(EdgeTables, leftUV) - offsetof(EdgeTables, leftX) == 4800);
asm(".pushsection .text.copperstarSideStores,\"ax\"\n"
    "copperstarSideStores:\n\t"
    ".set copperstarSideLine, -128\n\t"
    ".rept 128\n\t"
    "mov %esi, 1024 + 4 * copperstarSideLine(%ebx)\n\t"
    "mov %edi, 1024 + 4800 + 4 * copperstarSideLine(%ebx)\n\t"
    "add %eax, %esi\n\t"
    "add %edx, %edi\n\t"
    ".set copperstarSideLine, copperstarSideLine + 1\n\t"
    ".endr\n"
    "copperstarSideReturn:\n\t"
    "retl\n\t"
    ".popsection\n\t"
    // One side of a small face (scanSmallSide, the 32-bit x86 form): ESI the upper corner,
    // EDI the lower one, EBP the side's x table; the step table above the return address. Every
    // register may change. The side's line count (0 to 127) is the lines' difference in 16 bits;
    // a right-going edge (dx >= count) is the one whose 16.16 step is at least 1.
    ".pushsection .text.copperstarSmallSides,\"ax\"\n"
    ".macro copperstarSmallSide name, marks\n"
    "\\name:\n\t"
    "movzwl 2(%edi), %ecx\n\t"
    "sub 2(%esi), %cx\n\t"
    "jz 9f\n\t" // the line count, 0 to 127
    "movswl 2(%edi), %ebx\n\t"
    "lea 201 * 4 - 1024(%ebp,%ebx,4), %ebx\n\t" // the stores' base: 1,024 below the lower line
    "mov 4(%edi), %edx\n\t"
    "rol $16, %edx\n\t"       // the lower corner's packed u:v
    "movswl (%edi), %ebp\n\t" // its column
    "mov 4(%esi), %edi\n\t"
    "rol $16, %edi\n\t"  // the upper corner's: the running u:v
    "sub %edi, %edx\n\t" // the difference
    "movzwl %di, %eax\n\t"
    "add %edx, %eax\n\t"
    "shr $24, %eax\n\t"                           // u's column
    "movzbl %dh, %edx\n\t"                        // v's column
    "mov %cl, %ah\n\t"                            // the count beside each: the entries of its row
    "mov %cl, %dh\n\t" COPPERSTAR_SIDE_STEP_READS // the packed step into EAX
    "movswl (%esi), %edx\n\t"
    "sub %edx, %ebp\n\t"          // the columns' difference
    "imul $320, 2(%esi), %si\n\t" // the upper corner's row offset, in the bits that stay,
    "add %dx, %si\n\t"            // plus its column
    "shl $16, %esi\n\t"
    "add $0x80008000, %esi\n\t" // x, 16.16 plus one half: rowFoldedX
    "xchg %eax, %ebp\n\t"
    "shl $16, %eax\n\t"
    "cltd\n\t"
    "idiv %ecx\n\t" // the x step, 16.16
    "mov %ebp, %edx\n\t"
    "cmp $0x10000, %eax\n\t"
    "jl 1f\n\t"
    "add %eax, %esi\n\t" // the prestep of right-going edges
    "add %edx, %edi\n"
    "1:\n\t"
    "add $320 << 16, %eax\n\t" // and a row a line
    "calll *" COPPERSTAR_SIDE_ENTRIES_CODE "copperstarSideEntries(,%ecx,4)\n\t"
    ".if \\marks\n\t"
    "movl $0x80000000, 1024(%ebx)\n\t" // the lower line ends the face: rightX
    "movl $0, 1024 - 2400(%ebx)\n\t"   // and leftX
    ".endif\n"
    "9:\n\t"
    "retl\n"
    ".endm\n\t"
    "copperstarSmallSide copperstarSmallRight, 1\n\t"
    "copperstarSmallSide copperstarSmallLeft, 0\n\t"
    ".popsection\n\t"
    ".pushsection .rodata.copperstarSideEntries,\"a\"\n\t"
    ".p2align 2\n"
    "copperstarSideEntries:\n\t"
    ".set copperstarSideCount, 0\n\t"
    ".rept 128\n\t"
    ".long copperstarSideStores + (128 - copperstarSideCount) * "
    "((copperstarSideReturn - copperstarSideStores) / 128)\n\t"
    ".set copperstarSideCount, copperstarSideCount + 1\n\t"
    ".endr\n\t"
    ".popsection");

// The small faces' line tests, ESI the lowest line and EDX the top one.
#define COPPERSTAR_SMALL_LINES                                                                     \
    "test %esi, %esi\n\t"                                                                          \
    "js 8f\n\t" /* wholly above the screen */                                                      \
    "sub %edx, %esi\n\t"                                                                           \
    "dec %esi\n\t"                                                                                 \
    "cmp $126, %esi\n\t"                                                                           \
    "ja 8f\n\t" /* on one line, or 128 lines high or more */                                       \
    "lea 201(%edx), %esi\n\t"                                                                      \
    "cmp $400, %esi\n\t"                                                                           \
    "ja 8f\n\t" /* its top above line −201 or below line 199 */
// The corners and tables as PUSHAL left them while the sides are scanned (above them, in a
// 32-bit test build, the step table for the sides' reads).
#if defined(COPPERSTAR_REAL_MODE)
#define COPPERSTAR_SMALL_FRAME_PUSH ""
#define COPPERSTAR_SMALL_FRAME_POP ""
#define COPPERSTAR_SMALL_FRAME(offset) #offset "(%esp)"
#else
#define COPPERSTAR_SMALL_FRAME_PUSH "pushl 4(%ecx)\n\t"
#define COPPERSTAR_SMALL_FRAME_POP "add $4, %esp\n\t"
#define COPPERSTAR_SMALL_FRAME(offset) "4+" #offset "(%esp)"
#endif
#define COPPERSTAR_SMALL_SECOND COPPERSTAR_SMALL_FRAME(0)  /* EDI */
#define COPPERSTAR_SMALL_FIRST COPPERSTAR_SMALL_FRAME(8)   /* EBP */
#define COPPERSTAR_SMALL_TABLES COPPERSTAR_SMALL_FRAME(16) /* EBX */
#define COPPERSTAR_SMALL_THIRD COPPERSTAR_SMALL_FRAME(28)  /* EAX */

// A small face (copperstarSmallFace, the 32-bit x86 form of drawTriangle's small faces' way):
// the test and the three sides in 386 instructions, each side read from its corners where it
// needs them (the registers of the 386 do not hold three corners), then the spans. The top
// corner is the earlier one on a tie. ESI the face's corners, EBX the tables, ECX the
// RasterTarget; EAX comes back 0 when the face was drawn and 1 for a face of the general way.
// EBP is kept, every other register may change.
static_assert(offsetof(EdgeTables, leftX) == 0 && offsetof(EdgeTables, rightX) == 2400 &&
              sizeof(DrawCorner) == 8 && offsetof(DrawCorner, screenY) == 2 &&
              offsetof(DrawCorner, envU) == 4 && offsetof(DrawCorner, envV) == 6 &&
              offsetof(DrawFace, corners) == 4 && offsetof(RasterTarget, backBuffer) == 0 &&
              offsetof(RasterTarget, stepTable) == 4 &&
              offsetof(RasterTarget, environmentMap) == 8);
// clang-format off
asm(".pushsection .text.copperstarSmallFace,\"ax\"\n\t"
    ".globl copperstarSmallFace\n\t"
    ".type copperstarSmallFace, @function\n"
    "copperstarSmallFace:\n\t"
        "push %ebp\n\t"
        // The columns: the least in EDX, the greatest in EDI.
        "movswl 0(%esi), %edx\n\t"
        "movswl 8(%esi), %edi\n\t"
        "cmp %edi, %edx\n\t"
        "jle 1f\n\t"
        "xchg %edx, %edi\n"
        "1:\n\t"
        "movswl 16(%esi), %eax\n\t"
        "cmp %eax, %edx\n\t"
        "jle 1f\n\t"
        "mov %eax, %edx\n"
        "1:\n\t"
        "cmp %eax, %edi\n\t"
        "jge 1f\n\t"
        "mov %eax, %edi\n"
        "1:\n\t"
        "test %edx, %edx\n\t"
        "js 8f\n\t"                             // left of column 0
        "cmp $319, %edi\n\t"
        "jg 8f\n\t"                             // right of column 319
        "sub %edx, %edi\n\t"
        "cmp $126, %edi\n\t"
        "jg 8f\n\t"                             // 127 columns wide or more
        // The lines: the top corner (the earlier one on a tie) in EBP and its line in EDX, the
        // corners after it in clockwise order in EDI and EAX; then the lowest line.
        "movswl 2(%esi), %edx\n\t"
        "cmp %dx, 10(%esi)\n\t"
        "jl 2f\n\t"                             // line 1 above line 0
        "cmp %dx, 18(%esi)\n\t"
        "jl 3f\n\t"                             // line 2 above line 0
        "mov %esi, %ebp\n\t"                 // the top is corner 0, then 1 and 2
        "lea 8(%esi), %edi\n\t"
        "lea 16(%esi), %eax\n\t"
        "jmp 4f\n"
        "2:\n\t"
        "movswl 10(%esi), %edx\n\t"
        "cmp %dx, 18(%esi)\n\t"
        "jl 3f\n\t"                             // line 2 above line 1
        "lea 8(%esi), %ebp\n\t"              // the top is corner 1, then 2 and 0
        "lea 16(%esi), %edi\n\t"
        "mov %esi, %eax\n\t"
        "jmp 4f\n"
        "3:\n\t"
        "movswl 18(%esi), %edx\n\t"
        "lea 16(%esi), %ebp\n\t"             // the top is corner 2, then 0 and 1
        "mov %esi, %edi\n\t"
        "lea 8(%esi), %eax\n"
        "4:\n\t"
        "movswl 2(%edi), %esi\n\t"
        "cmp %si, 2(%eax)\n\t"
        "jg 5f\n\t"                             // the third corner is the lowest
        // The second corner is the lowest (or level with the third): the right side is its
        // edge from the first, the left side the edges from the first to the third and on to
        // the second.
        COPPERSTAR_SMALL_LINES
        "pushal\n\t"
        COPPERSTAR_SMALL_FRAME_PUSH
        "mov %ebp, %esi\n\t"
        "lea 2400(%ebx), %ebp\n\t"
        "calll copperstarSmallRight\n\t"        // first to second, right
        "mov " COPPERSTAR_SMALL_THIRD ", %esi\n\t"
        "mov " COPPERSTAR_SMALL_SECOND ", %edi\n\t"
        "mov " COPPERSTAR_SMALL_TABLES ", %ebp\n\t"
        "calll copperstarSmallLeft\n\t"         // third to second, left
        "jmp 6f\n"
        // The third corner is the lowest: the right side is the edges from the first to the
        // second and on to the third, the left side the edge from the first to the third.
        "5:\n\t"
        "movswl 2(%eax), %esi\n\t"
        COPPERSTAR_SMALL_LINES
        "pushal\n\t"
        COPPERSTAR_SMALL_FRAME_PUSH
        "mov %ebp, %esi\n\t"
        "lea 2400(%ebx), %ebp\n\t"
        "calll copperstarSmallRight\n\t"        // first to second, right
        "mov " COPPERSTAR_SMALL_SECOND ", %esi\n\t"
        "mov " COPPERSTAR_SMALL_THIRD ", %edi\n\t"
        "mov " COPPERSTAR_SMALL_TABLES ", %ebp\n\t"
        "add $2400, %ebp\n\t"
        "calll copperstarSmallRight\n"          // second to third, right
        "6:\n\t"
        "mov " COPPERSTAR_SMALL_FIRST ", %esi\n\t"
        "mov " COPPERSTAR_SMALL_THIRD ", %edi\n\t"
        "mov " COPPERSTAR_SMALL_TABLES ", %ebp\n\t"
        "calll copperstarSmallLeft\n\t"         // first to third, left
        COPPERSTAR_SMALL_FRAME_POP
        "popal\n\t"                             // EBX the tables, ECX the target, EDX the top line
        // The closing mark, then the spans from the first line on the screen.
        "movl $0x80000000, 2400 + 4 * (200 + 201)(%ebx)\n\t"
        "movl $0, 4 * (200 + 201)(%ebx)\n\t"
        "test %edx, %edx\n\t"
        "jns 1f\n\t"
        "xor %edx, %edx\n"
        "1:\n\t"
        "lea 4 * 201(%ebx,%edx,4), %edi\n\t" // the first line's leftX entry
        COPPERSTAR_SMALL_SPAN_TABLES
        "calll copperstarSpansInside\n\t"
        "xor %eax, %eax\n\t"
        "pop %ebp\n\t"
        "retl\n"
        "8:\n\t"
        "mov $1, %eax\n\t"
        "pop %ebp\n\t"
        "retl\n\t"
        ".size copperstarSmallFace, . - copperstarSmallFace\n\t"
        ".popsection");

// clang-format on
#endif

namespace {

// One corner of a small face, loaded once: its column, its line and its packed u:v.
struct SmallCorner {
    int x;
    std::ptrdiff_t y; // at pointer width: it places the side's lines in the tables
    uint32_t uv;      // packed u:v
};

[[maybe_unused]] SmallCorner loadCorner(const DrawCorner& c) {
    return SmallCorner{c.screenX, c.screenY, packUV(c.envU, c.envV)};
}

// The lines of one side of a face less than 127 columns wide and 128 lines high, its lines
// within the tables (every line count is below the step table's 128 rows): from the upper
// corner down to the line above the lower one (none when both are on one line). The right side
// also marks the lower corner's line. Stores exactly what scanEdge stores for that edge.
template <bool rightSide>
inline void scanSmallSide(SmallCorner upper, SmallCorner lower, EdgeTables& edges,
                          const int16_t* stepTable) {
    const std::ptrdiff_t lineCount = lower.y - upper.y; // 0 to 127
    if (lineCount == 0)
        return;
    const int dx = lower.x - upper.x;                               // −126 to 126
    const uint32_t xStep = uint32_t((dx * 65536) / int(lineCount)); // 16.16
    uint32_t x = (uint32_t(upper.x) << 16) + 32768u;                // 16.16, plus one half
    // The column bytes of the u and v differences from one packed difference, as in the span
    // filling: the lower corner less the upper one's u half alone has u's difference in bits
    // 24-31, the whole difference has v's in bits 8-15.
    const uint32_t difference = lower.uv - upper.uv; // packed u:v
    const std::size_t count = std::size_t(lineCount);
    if (count >= stepTableRows)
        __builtin_unreachable(); // the step table's rows alone, no division
    // v's step first: in this order clang's 32-bit x86 code of the small faces' way runs a few
    // instructions a face fewer (the DOS build).
    const int16_t vStep = lookupStep(stepTable, count, uint8_t(difference >> 8));
    const int16_t uStep = lookupStep(stepTable, count, (difference + (upper.uv & 0xFFFFu)) >> 24);
    const uint32_t uvStep = packUV(uStep, vStep); // packed u:v
    uint32_t uv = upper.uv;                       // packed u:v
    // The prestep of right-going edges.
    if (dx >= lineCount) {
        x += xStep;
        uv += uvStep;
    }

    const std::ptrdiff_t endIndex = lower.y - edgeTableFirstLine; // edgeIndex(lower.y)
    int32_t* const xEnd = (rightSide ? edges.rightX : edges.leftX) + endIndex;
    // The lines counted by a negative offset from the lower corner's line up to 0, two a turn
    // after an odd first one.
    uint32_t* const uvEnd = (rightSide ? edges.rightUV : edges.leftUV) + endIndex;
    std::ptrdiff_t offset = -lineCount;
    if (lineCount & 1) {
        xEnd[offset] = int32_t(x); // 16.16
        uvEnd[offset] = uv;        // packed u:v
        x += xStep;
        uv += uvStep;
        ++offset;
    }
    // Each value stored, then stepped: the steps stay in registers beside the values.
    while (offset != 0) {
        xEnd[offset] = int32_t(x); // 16.16
        uvEnd[offset] = uv;        // packed u:v
        x += xStep;
        uv += uvStep;
        xEnd[offset + 1] = int32_t(x);
        uvEnd[offset + 1] = uv;
        x += xStep;
        uv += uvStep;
        offset += 2;
    }

    if (rightSide) {
        edges.rightX[endIndex] = endMarkRightX;
        edges.leftX[endIndex] = endMarkLeftX;
    }
}

// The top corner: the smallest y, the earlier corner on a tie.
struct TopCorner {
    int index, y;
};

inline TopCorner findTopCorner(int y0, int y1, int y2) {
    TopCorner top{0, y0};
    if (y1 < top.y)
        top = TopCorner{1, y1};
    if (y2 < top.y)
        top = TopCorner{2, y2};
    return top;
}

} // namespace

// drawTriangle for every face but the small ones on the screen. Kept out of line, so that the
// small faces' way keeps its values in registers.
__attribute__((noinline)) void drawOtherFace(const DrawFace& face, EdgeTables& edges,
                                             const RasterTarget& target) {
    const DrawCorner* corners = face.corners;
    const int x0 = corners[0].screenX, x1 = corners[1].screenX, x2 = corners[2].screenX;
    const int y0 = corners[0].screenY, y1 = corners[1].screenY, y2 = corners[2].screenY;

    // Faces wholly left of, right of or above the screen: all three signs set, or the
    // leftmost corner at column 320 or beyond.
    if ((x0 & x1 & x2) < 0 || (y0 & y1 & y2) < 0)
        return;
    const int minX = x0 < x1 ? (x0 < x2 ? x0 : x2) : (x1 < x2 ? x1 : x2);
    if (minX >= screenWidth)
        return;

    const TopCorner topCorner = findTopCorner(y0, y1, y2);
    const int top = topCorner.index, topY = topCorner.y;
    if (topY >= screenHeight)
        return;

    // A face with all three corners on one line has no area: nothing is drawn and the tables
    // are left as they are.
    const int maxY = y0 > y1 ? (y0 > y2 ? y0 : y2) : (y1 > y2 ? y1 : y2);
    if (maxY == topY)
        return;

    const int16_t firstLine = topY >= 0 ? int16_t(topY) : int16_t(0);
    const uint16_t rowStart = topY >= 0 ? rowOffsets[std::size_t(topY)] : uint16_t(0);
    const int maxX = x0 > x1 ? (x0 > x2 ? x0 : x2) : (x1 > x2 ? x1 : x2);
    const bool inside = minX >= 0 && maxX < screenWidth && maxX - minX < int(stepTableRows) - 1;

    // Corner order from the top: every downward edge comes before every upward one, so the
    // left side overwrites the leftX mark of a middle corner on the right side.
    const DrawCorner& first = corners[top];
    const DrawCorner& second = corners[top == 2 ? 0 : top + 1];
    const DrawCorner& third = corners[top == 0 ? 2 : top - 1];
    scanEdge(first, second, edges, target.stepTable);
    scanEdge(second, third, edges, target.stepTable);
    scanEdge(third, first, edges, target.stepTable);

    // Closing mark: the bottom clipping.
    edges.rightX[edgeIndex(closingMarkLine)] = endMarkRightX;
    edges.leftX[edgeIndex(closingMarkLine)] = endMarkLeftX;

    // Every edge's integer x stays between its corners' columns, and with less than 2^15
    // lines between the corners each side covers every line from the top corner down to the
    // lowest one exactly once. So a face within columns 0 to 319 and less than 127 columns wide
    // has only such spans.
    if (inside && maxY - topY < 32768)
        fillSpansInsidePortable(edges, target, firstLine, rowStart);
    else
        fillSpans(edges, target, firstLine, rowStart);
}

#if !defined(__i386__)
COPPERSTAR_SCALAR_LOOPS void drawTriangle(const DrawFace& face, EdgeTables& edges,
                                          const RasterTarget& target) {
    const DrawCorner* corners = face.corners;
    // A small face: within columns 0 to 319 and less than 127 columns wide, 1 to 127 lines
    // high, its top on line −201 to 199 and not wholly above the screen. Every side's line
    // count has its row in the step table, and every span lies on the row. The other faces,
    // also those that are rejected, take the general way.
    const int x0 = corners[0].screenX, x1 = corners[1].screenX, x2 = corners[2].screenX;
    const int y0 = corners[0].screenY, y1 = corners[1].screenY, y2 = corners[2].screenY;
    const int minX = x0 < x1 ? (x0 < x2 ? x0 : x2) : (x1 < x2 ? x1 : x2);
    const int maxX = x0 > x1 ? (x0 > x2 ? x0 : x2) : (x1 > x2 ? x1 : x2);
    const TopCorner topCorner = findTopCorner(y0, y1, y2);
    const int top = topCorner.index, topY = topCorner.y;
    const int maxY = y0 > y1 ? (y0 > y2 ? y0 : y2) : (y1 > y2 ? y1 : y2);
    if ((minX | (screenWidth - 1 - maxX)) < 0 || maxX - minX >= int(stepTableRows) - 1 ||
        unsigned(maxY - topY - 1) >= stepTableRows - 1 ||
        unsigned(topY - edgeTableFirstLine) >= unsigned(screenHeight - edgeTableFirstLine) ||
        maxY < 0) {
        drawOtherFace(face, edges, target);
        return;
    }
    const SmallCorner first = loadCorner(corners[top]);
    const SmallCorner second = loadCorner(corners[top == 2 ? 0 : top + 1]);
    const SmallCorner third = loadCorner(corners[top == 0 ? 2 : top - 1]);
    scanSmallSide<true>(first, second, edges, target.stepTable);
    if (third.y > second.y)
        scanSmallSide<true>(second, third, edges, target.stepTable);
    else
        scanSmallSide<false>(third, second, edges, target.stepTable);
    scanSmallSide<false>(first, third, edges, target.stepTable);
    edges.rightX[edgeIndex(closingMarkLine)] = endMarkRightX;
    edges.leftX[edgeIndex(closingMarkLine)] = endMarkLeftX;
    const std::ptrdiff_t firstLine = topY >= 0 ? topY : 0;
    fillSpansInside(edges, target, firstLine, firstLine * screenWidth);
}
#endif

} // namespace copperstar
