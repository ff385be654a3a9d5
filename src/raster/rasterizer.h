// Environment-mapped triangles into the back buffer: set-up, edge scanning, span filling.
#pragma once

#include <cstdint>

#include "pipeline/pipeline.h"

namespace copperstar {

constexpr int edgeTableFirstLine = -201;
constexpr int edgeTableLines = 600; // lines −201 to 398

// Per screen line L, entry L + 201 of each array.
struct EdgeTables {
    int32_t leftX[edgeTableLines];   // 16.16
    int32_t rightX[edgeTableLines];  // 16.16
    uint32_t leftUV[edgeTableLines]; // packed u:v, u in the high half (both 8.8)
    uint32_t rightUV[edgeTableLines];
};

// What drawing a face reads and writes besides the EdgeTables.
struct RasterTarget {
    uint8_t* backBuffer;           // 64,000-byte FrameBuffer
    const int16_t* stepTable;      // 128 × 256 steps
    const uint8_t* environmentMap; // 65,536 texels
};

void drawTriangle(const DrawFace& face, EdgeTables& edges, const RasterTarget& target);

void fillSpans(const EdgeTables& edges, const RasterTarget& target, int16_t firstLine,
               uint16_t rowStart);

} // namespace copperstar
