// The plain steps of drawing a face, one after another, for tests that check drawTriangle's
// shorter ways against them: the rejection tests, the top corner, the three scanEdge calls in
// corner order from the top, the closing mark and fillSpans.
#pragma once

#include "raster/edge_scan.h"
#include "raster/rasterizer.h"

namespace copperstar {

inline void drawByPlainSteps(const DrawFace& face, EdgeTables& edges, const RasterTarget& target) {
    const DrawCorner* c = face.corners;
    if (c[0].screenX < 0 && c[1].screenX < 0 && c[2].screenX < 0)
        return;
    if (c[0].screenX >= 320 && c[1].screenX >= 320 && c[2].screenX >= 320)
        return;
    if (c[0].screenY < 0 && c[1].screenY < 0 && c[2].screenY < 0)
        return;
    int top = 0;
    if (c[1].screenY < c[top].screenY)
        top = 1;
    if (c[2].screenY < c[top].screenY)
        top = 2;
    if (c[top].screenY >= 200 || (c[0].screenY == c[1].screenY && c[1].screenY == c[2].screenY))
        return;
    for (int k = 0; k < 3; ++k)
        scanEdge(c[(top + k) % 3], c[(top + k + 1) % 3], edges, target.stepTable);
    edges.rightX[edgeIndex(closingMarkLine)] = endMarkRightX;
    edges.leftX[edgeIndex(closingMarkLine)] = endMarkLeftX;
    const int16_t firstLine = c[top].screenY < 0 ? int16_t(0) : c[top].screenY;
    fillSpans(edges, target, firstLine, uint16_t(firstLine * 320));
}

} // namespace copperstar
