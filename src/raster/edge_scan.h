// Scanning one edge of a face into the EdgeTables, whatever its corners: the way of every face
// but the small ones on the screen, inline where drawTriangle takes it.
#pragma once

#include <cstdint>

#include "pipeline/pipeline.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

namespace copperstar {

// Scans the edge from corner p to corner q into the right tables (running down, ending with the
// marks on the lower line) or into the left tables (running up, scanned from q, no marks).
// A horizontal edge writes nothing. Lines outside −201 to 398 are not stored, but the running
// values move over them exactly as if they had been.
inline void scanEdge(const DrawCorner& p, const DrawCorner& q, EdgeTables& edges,
                     const int16_t* stepTable) {
    // Differences in 16 bits, wrapping.
    int16_t dy = int16_t(uint16_t(q.screenY - p.screenY));
    if (dy == 0)
        return;
    int16_t dx = int16_t(uint16_t(q.screenX - p.screenX));
    int16_t du = int16_t(uint16_t(q.envU - p.envU)); // 8.8
    int16_t dv = int16_t(uint16_t(q.envV - p.envV)); // 8.8

    // A downward edge is a piece of the right side; an upward one, scanned from its upper end,
    // of the left side.
    const bool down = dy > 0;
    const DrawCorner& start = down ? p : q;
    if (!down) {
        dx = int16_t(uint16_t(-dx));
        dy = int16_t(uint16_t(-dy));
        du = int16_t(uint16_t(-du));
        dv = int16_t(uint16_t(-dv));
    }
    int32_t* xTable = down ? edges.rightX : edges.leftX;
    uint32_t* uvTable = down ? edges.rightUV : edges.leftUV;

    const uint16_t lineCount = uint16_t(dy);
    const uint32_t xStep = uint32_t((int32_t(dx) * 65536) / int32_t(dy)); // 16.16
    const uint32_t uvStep =
        packUV(lookupStep(stepTable, lineCount, uint32_t(uint16_t(du)) >> 8),
               lookupStep(stepTable, lineCount, uint32_t(uint16_t(dv)) >> 8)); // packed u:v
    uint32_t x = (uint32_t(int32_t(start.screenX)) << 16) + 32768u; // 16.16, plus one half
    uint32_t uv = packUV(start.envU, start.envV);                   // packed u:v
    // Only edges moving right by a pixel or more per line start half a line further on.
    if (dx >= dy) {
        x += xStep;
        uv += uvStep;
    }

    // Lines start y to start y + dy − 1.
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

} // namespace copperstar
