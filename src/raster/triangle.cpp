// Triangle set-up and edge scanning into the EdgeTables.
#include <cstddef>

#include "data/frame_buffer.h"
#include "data/tables.h"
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
#define COPPERSTAR_SIDE_CODE "%%cs:"
#else
#define COPPERSTAR_SIDE_CODE ""
#endif

namespace copperstar {

#if defined(__i386__)
// The lines of a small face's side in 32-bit x86 instructions (the DOS build): a run of 128
// blocks, each storing one line's x (ESI) and u:v (EDI) at a fixed distance above the lower
// corner's entries and stepping them by EAX and EDX, ended by one return. A side of n lines is
// called at block 128 − n, from the entries' table. The distances are counted from EBX, 1,024
// bytes below the lower corner's x entry, so that every one of them is four bytes long, as is
// every block. The u:v entries lie 4,800 bytes after the x entries in both sides' tables.
constexpr std::ptrdiff_t sideStoreBias = 1024;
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
#endif

namespace {

int16_t wrap16(int value) {
    return int16_t(uint16_t(value));
}

// The packed u:v step (u in the high half) for differences du and dv (8.8) over count lines.
inline uint32_t packedStep(const int16_t* stepTable, uint16_t count, int16_t du, int16_t dv) {
    const uint32_t uColumn = uint32_t(uint16_t(du)) >> 8;
    const uint32_t vColumn = uint32_t(uint16_t(dv)) >> 8;
    if (count < stepTableRows) {
        const int16_t* steps = stepTable + count * 256u; // the row of this count
        return packUV(steps[uColumn], steps[vColumn]);
    }
    return packUV(divideStep(uColumn, count), divideStep(vColumn, count));
}

// scanEdge, written to be inlined into drawTriangle.
inline void scanOneEdge(const DrawCorner& p, const DrawCorner& q, EdgeTables& edges,
                        const int16_t* stepTable) {
    // Differences in 16 bits, wrapping.
    int16_t dy = wrap16(q.screenY - p.screenY);
    if (dy == 0)
        return;
    int16_t dx = wrap16(q.screenX - p.screenX);
    int16_t du = wrap16(q.envU - p.envU); // 8.8
    int16_t dv = wrap16(q.envV - p.envV); // 8.8

    // A downward edge is a piece of the right side; an upward one, scanned from its upper end,
    // of the left side.
    const bool down = dy > 0;
    const DrawCorner& start = down ? p : q;
    if (!down) {
        dx = wrap16(-dx);
        dy = wrap16(-dy);
        du = wrap16(-du);
        dv = wrap16(-dv);
    }
    int32_t* xTable = down ? edges.rightX : edges.leftX;
    uint32_t* uvTable = down ? edges.rightUV : edges.leftUV;

    const uint16_t lineCount = uint16_t(dy);
    const uint32_t xStep = uint32_t((int32_t(dx) * 65536) / int32_t(dy)); // 16.16
    const uint32_t uvStep = packedStep(stepTable, lineCount, du, dv);     // packed u:v
    uint32_t x = (uint32_t(int32_t(start.screenX)) << 16) + 32768u;       // 16.16, plus one half
    uint32_t uv = packUV(start.envU, start.envV);                         // packed u:v
    // Only edges moving right by a pixel or more per line start half a line further on.
    if (dx >= dy) {
        x += xStep;
        uv += uvStep;
    }

    // Lines start y to start y + dy − 1. Lines outside the tables are not stored, but the
    // running values move over them exactly as if they had been.
    int line = start.screenY;
    const int endLine = line + lineCount;
    if (line < edgeTableFirstLine) {
        const uint32_t skipped = uint32_t(edgeTableFirstLine - line);
        x += skipped * xStep;
        uv += skipped * uvStep;
        line = edgeTableFirstLine;
    }
    const int storeEnd = endLine <= edgeTableLastLine ? endLine : edgeTableLastLine + 1;
    int32_t* xEntry = xTable + edgeIndex(line);
    uint32_t* uvEntry = uvTable + edgeIndex(line);
    for (int n = storeEnd - line; n > 0; --n) {
        *xEntry++ = int32_t(x); // 16.16
        *uvEntry++ = uv;        // packed u:v
        x += xStep;
        uv += uvStep;
    }

    // The lower corner's line ends the face unless a later (upward) edge covers its left side.
    if (down && unsigned(endLine - edgeTableFirstLine) < unsigned(edgeTableLines)) {
        edges.rightX[edgeIndex(endLine)] = endMarkRightX;
        edges.leftX[edgeIndex(endLine)] = endMarkLeftX;
    }
}

// The lines of one side of a face in ordinary int arithmetic, for corners whose differences
// cannot wrap in 16 bits and whose lines all lie in the tables: from the upper corner down to
// the line above the lower one (none when both are on one line). The right side also marks the
// lower corner's line. Stores exactly what scanOneEdge stores for that edge.
template <bool rightSide>
inline void scanSide(const DrawCorner& upper, const DrawCorner& lower, EdgeTables& edges,
                     const int16_t* stepTable) {
    const int lineCount = lower.screenY - upper.screenY; // 0 to 599
    if (lineCount == 0)
        return;
    const int dx = lower.screenX - upper.screenX;
    const uint32_t xStep = uint32_t((dx * 65536) / lineCount); // 16.16
    uint32_t x = (uint32_t(upper.screenX) << 16) + 32768u;     // 16.16, plus one half
    // The integer bytes of the 8.8 differences, as bits 8-15 of the exact ones.
    const uint32_t uColumn = (uint32_t(lower.envU - upper.envU) >> 8) & 0xFFu;
    const uint32_t vColumn = (uint32_t(lower.envV - upper.envV) >> 8) & 0xFFu;
    uint32_t uvStep; // packed u:v
    if (uint32_t(lineCount) < stepTableRows) {
        const int16_t* steps = stepTable + lineCount * 256; // the row of this count
        uvStep = packUV(steps[uColumn], steps[vColumn]);
    } else {
        uvStep = packUV(divideStep(uColumn, uint32_t(lineCount)),
                        divideStep(vColumn, uint32_t(lineCount)));
    }
    uint32_t uv = packUV(upper.envU, upper.envV); // packed u:v
    if (dx >= lineCount) {                        // the prestep of right-going edges
        x += xStep;
        uv += uvStep;
    }

    const int firstIndex = edgeIndex(upper.screenY);
    int32_t* xEntry = (rightSide ? edges.rightX : edges.leftX) + firstIndex;
    uint32_t* uvEntry = (rightSide ? edges.rightUV : edges.leftUV) + firstIndex;
    int32_t* const xEnd = xEntry + lineCount;
    do {
        *xEntry = int32_t(x); // 16.16
        *uvEntry = uv;        // packed u:v
        x += xStep;
        uv += uvStep;
        ++uvEntry;
    } while (++xEntry != xEnd);

    if (rightSide) {
        edges.rightX[firstIndex + lineCount] = endMarkRightX;
        edges.leftX[firstIndex + lineCount] = endMarkLeftX;
    }
}

// One corner of a small face, loaded once: its column, its line and its packed u:v.
struct SmallCorner {
    int x;
    std::ptrdiff_t y; // at pointer width: it places the side's lines in the tables
    uint32_t uv;      // packed u:v
};

SmallCorner loadCorner(const DrawCorner& c) {
    return SmallCorner{c.screenX, c.screenY, packUV(c.envU, c.envV)};
}

// scanSide for a face less than 127 columns wide and 128 lines high, its lines within the
// tables: every line count is below the step table's 128 rows.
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
    const uint32_t difference = lower.uv - upper.uv;    // packed u:v
    const int16_t* steps = stepTable + lineCount * 256; // the row of this count
    const uint32_t uvStep = packUV(steps[(difference + (upper.uv & 0xFFFFu)) >> 24],
                                   steps[uint8_t(difference >> 8)]); // packed u:v
    uint32_t uv = upper.uv;                                          // packed u:v
    if (dx >= lineCount) { // the prestep of right-going edges
        x += xStep;
        uv += uvStep;
    }

    const std::ptrdiff_t endIndex = lower.y - edgeTableFirstLine; // edgeIndex(lower.y)
    int32_t* const xEnd = (rightSide ? edges.rightX : edges.leftX) + endIndex;
#if defined(__i386__)
    char* const base = reinterpret_cast<char*>(xEnd) - sideStoreBias;
    asm volatile("calll *" COPPERSTAR_SIDE_CODE "copperstarSideEntries(,%[count],4)"
                 : [x] "+S"(x), [uv] "+D"(uv)
                 : "a"(xStep), "d"(uvStep), "b"(base), [count] "c"(lineCount)
                 : "cc", "memory");
#else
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
#endif

    if (rightSide) {
        edges.rightX[endIndex] = endMarkRightX;
        edges.leftX[endIndex] = endMarkLeftX;
    }
}

} // namespace

void scanEdge(const DrawCorner& p, const DrawCorner& q, EdgeTables& edges,
              const int16_t* stepTable) {
    scanOneEdge(p, q, edges, stepTable);
}

namespace {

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
    // Corners within ±16,383 differ by less than 2^15: no difference wraps. With all lines
    // in the tables too, the three edges are the top one down to the second corner, the
    // middle one (down or up) and the last one up to the top.
    const bool tame = uint32_t(x0 + 16384) < 32768u && uint32_t(x1 + 16384) < 32768u &&
                      uint32_t(x2 + 16384) < 32768u && topY >= edgeTableFirstLine &&
                      maxY <= edgeTableLastLine;
    if (tame) {
        scanSide<true>(first, second, edges, target.stepTable);
        if (third.screenY > second.screenY)
            scanSide<true>(second, third, edges, target.stepTable);
        else
            scanSide<false>(third, second, edges, target.stepTable);
        scanSide<false>(first, third, edges, target.stepTable);
    } else {
        scanOneEdge(first, second, edges, target.stepTable);
        scanOneEdge(second, third, edges, target.stepTable);
        scanOneEdge(third, first, edges, target.stepTable);
    }

    // Closing mark: the bottom clipping.
    edges.rightX[edgeIndex(closingMarkLine)] = endMarkRightX;
    edges.leftX[edgeIndex(closingMarkLine)] = endMarkLeftX;

    // Every edge's integer x stays between its corners' columns, and with less than 2^15
    // lines between the corners each side covers every line from the top corner down to the
    // lowest one exactly once. So a face within columns 0 to 319 and less than 127 columns wide
    // has only such spans.
    if (inside && maxY - topY < 32768)
        fillSpansInside(edges, target, firstLine, rowStart);
    else
        fillSpans(edges, target, firstLine, rowStart);
}

} // namespace

COPPERSTAR_SCALAR_LOOPS void drawTriangle(const DrawFace& face, EdgeTables& edges,
                                          const RasterTarget& target) {
    const DrawCorner* corners = face.corners;
    const int x0 = corners[0].screenX, x1 = corners[1].screenX, x2 = corners[2].screenX;
    const int y0 = corners[0].screenY, y1 = corners[1].screenY, y2 = corners[2].screenY;
    const int minX = x0 < x1 ? (x0 < x2 ? x0 : x2) : (x1 < x2 ? x1 : x2);
    const int maxX = x0 > x1 ? (x0 > x2 ? x0 : x2) : (x1 > x2 ? x1 : x2);
    const TopCorner topCorner = findTopCorner(y0, y1, y2);
    const int top = topCorner.index, topY = topCorner.y;
    const int maxY = y0 > y1 ? (y0 > y2 ? y0 : y2) : (y1 > y2 ? y1 : y2);

    // A small face: within columns 0 to 319 and less than 127 columns wide, 1 to 127 lines
    // high, its top on line −201 to 199 and not wholly above the screen. Every side's line
    // count has its row in the step table, and every span lies on the row. The other faces,
    // also those that are rejected, take the general way.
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

} // namespace copperstar
