// Triangle set-up and edge scanning into the EdgeTables.
#include "data/frame_buffer.h"
#include "data/tables.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

namespace copperstar {

namespace {

int16_t wrap16(int value) {
    return int16_t(uint16_t(value));
}

} // namespace

void scanEdge(const DrawCorner& p, const DrawCorner& q, EdgeTables& edges,
              const int16_t* stepTable) {
    // Differences in 16 bits, wrapping.
    int16_t dx = wrap16(q.screenX - p.screenX);
    int16_t dy = wrap16(q.screenY - p.screenY);
    int16_t du = wrap16(q.envU - p.envU); // 8.8
    int16_t dv = wrap16(q.envV - p.envV); // 8.8
    if (dy == 0)
        return;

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

    // Only edges moving right by a pixel or more per line start half a line further on.
    const bool prestep = dx >= dy;
    const uint16_t lineCount = uint16_t(dy);
    const uint32_t xStep = uint32_t((int32_t(dx) * 65536) / int32_t(dy)); // 16.16
    uint32_t x = (uint32_t(int32_t(start.screenX)) << 16) + 32768u;       // 16.16, plus one half
    const uint32_t uvStep = packUV(lookupStep(stepTable, lineCount, du),  // packed u:v
                                   lookupStep(stepTable, lineCount, dv));
    uint32_t uv = packUV(start.envU, start.envV); // packed u:v
    if (prestep) {
        x += xStep;
        uv += uvStep;
    }

    // Lines start y to start y + dy − 1. Lines outside the tables are not stored, but the
    // running values move over them exactly as if they had been.
    const int firstLine = start.screenY;
    const int endLine = firstLine + lineCount;
    int line = firstLine;
    if (line < edgeTableFirstLine) {
        const uint32_t skipped = uint32_t(edgeTableFirstLine - line);
        x += skipped * xStep;
        uv += skipped * uvStep;
        line = edgeTableFirstLine;
    }
    const int storeEnd = endLine <= edgeTableLastLine ? endLine : edgeTableLastLine + 1;
    for (; line < storeEnd; ++line) {
        xTable[edgeIndex(line)] = int32_t(x);
        uvTable[edgeIndex(line)] = uv;
        x += xStep;
        uv += uvStep;
    }

    // The lower corner's line ends the face unless a later (upward) edge covers its left side.
    if (down && endLine >= edgeTableFirstLine && endLine <= edgeTableLastLine) {
        edges.rightX[edgeIndex(endLine)] = endMarkRightX;
        edges.leftX[edgeIndex(endLine)] = endMarkLeftX;
    }
}

void drawTriangle(const DrawFace& face, EdgeTables& edges, const RasterTarget& target) {
    const DrawCorner* corners = face.corners;

    // Faces wholly left of, right of or above the screen.
    if (corners[0].screenX < 0 && corners[1].screenX < 0 && corners[2].screenX < 0)
        return;
    if (corners[0].screenX >= screenWidth && corners[1].screenX >= screenWidth &&
        corners[2].screenX >= screenWidth)
        return;
    if (corners[0].screenY < 0 && corners[1].screenY < 0 && corners[2].screenY < 0)
        return;

    // Top corner: the smallest y, the earlier corner on a tie.
    int top = 0;
    if (corners[1].screenY < corners[top].screenY)
        top = 1;
    if (corners[2].screenY < corners[top].screenY)
        top = 2;
    const int16_t topY = corners[top].screenY;
    if (topY >= screenHeight)
        return;

    // A face with all three corners on one line has no area: nothing is drawn and the tables
    // are left as they are.
    if (corners[0].screenY == corners[1].screenY && corners[1].screenY == corners[2].screenY)
        return;

    const int16_t firstLine = topY >= 0 ? topY : int16_t(0);
    const uint16_t rowStart = topY >= 0 ? rowOffsets[std::size_t(topY)] : uint16_t(0);

    // Corner order from the top: every downward edge comes before every upward one, so the
    // left side overwrites the leftX mark of a middle corner on the right side.
    const int second = (top + 1) % 3;
    const int third = (top + 2) % 3;
    scanEdge(corners[top], corners[second], edges, target.stepTable);
    scanEdge(corners[second], corners[third], edges, target.stepTable);
    scanEdge(corners[third], corners[top], edges, target.stepTable);

    // Closing mark: the bottom clipping.
    edges.rightX[edgeIndex(closingMarkLine)] = endMarkRightX;
    edges.leftX[edgeIndex(closingMarkLine)] = endMarkLeftX;

    fillSpans(edges, target, firstLine, rowStart);
}

} // namespace copperstar
