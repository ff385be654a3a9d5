// Environment-mapped triangles into the back buffer: set-up, edge scanning, span filling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/fixed_point.h"
#include "data/frame_buffer.h"
#include "pipeline/pipeline.h"

namespace copperstar {

constexpr int edgeTableFirstLine = -201;
constexpr int edgeTableLines = 600; // lines −201 to 398
constexpr int edgeTableLastLine = edgeTableFirstLine + edgeTableLines - 1;

// Line marks: a right x below the left x ends the filling of a face.
constexpr EdgeX endMarkRightX = EdgeX(0x80000000u); // integer part −32,768
constexpr EdgeX endMarkLeftX = 0;                   // integer part 0
constexpr int closingMarkLine = 200;                // the filling never goes past line 199

// Per screen line L, entry L + 201 of each array. Static, shared by all faces and never
// cleared: a face overwrites only the lines it covers and the marks it writes.
struct EdgeTables {
    EdgeX leftX[edgeTableLines];
    EdgeX rightX[edgeTableLines];
    PackedUV leftUV[edgeTableLines];
    PackedUV rightUV[edgeTableLines];
};

// Entry of screen line L in every EdgeTables array (L within −201 to 398).
constexpr int edgeIndex(int line) {
    return line - edgeTableFirstLine;
}

// Packed u:v of two 8.8 values: u in the high 16 bits, the pattern of v in the low 16 bits.
constexpr PackedUV packUV(Coord88 u, Coord88 v) {
    return (uint32_t(uint16_t(u)) << 16) | uint32_t(uint16_t(v));
}

// What drawing a face reads and writes besides the EdgeTables.
struct RasterTarget {
    uint8_t* backBuffer;           // 64,000-byte FrameBuffer
    const int16_t* stepTable;      // 128 × 256 steps
    const uint8_t* environmentMap; // 65,536 texels
};

// Draws one clockwise face: rejects faces wholly off the screen, scans the three edges from the
// top corner and fills the spans from the first line on the screen down to line 199.
#if defined(__i386__)
// drawTriangle for every face but the small ones on the screen (within columns 0 to 319 and less
// than 127 columns wide, 1 to 127 lines high, the top on line −201 to 199, not wholly above the
// screen), which the 32-bit x86 build draws with instructions of its own (copperstarSmallFace)
// straight from the walk over the faces, without a call through C++.
void drawOtherFace(const DrawFace& face, EdgeTables& edges, const RasterTarget& target);
inline void drawTriangle(const DrawFace& face, EdgeTables& edges, const RasterTarget& target) {
    const DrawCorner* corners = face.corners;
    EdgeTables* tables = &edges;
    const RasterTarget* record = &target;
    int generalWay;
    asm volatile("calll copperstarSmallFace"
                 : "=a"(generalWay), "+S"(corners), "+b"(tables), "+c"(record)
                 :
                 : "edx", "edi", "cc", "memory");
    if (generalWay != 0)
        drawOtherFace(face, edges, target);
}
#else
void drawTriangle(const DrawFace& face, EdgeTables& edges, const RasterTarget& target);
#endif

// Writes the spans of the face in the tables, from firstLine (0 to 199; rowStart is
// firstLine · 320) down to the first line whose right integer x is below its left one, at the
// latest line 199. Only columns 0 to 319 of each line are written.
void fillSpans(const EdgeTables& edges, const RasterTarget& target, int16_t firstLine,
               uint16_t rowStart);

// fillSpans for a face whose every span is known to lie within columns 0 to 319 and to be at
// most 127 pixels wide, and whose tables end it by line 200 at the latest. A 32-bit x86 build
// has its own instructions for it, which the small faces' sides of that build feed: there every
// x entry but the end marks is rowFoldedX of the value, and rowStart is not used. Elsewhere it is
// fillSpansInsidePortable.
void fillSpansInside(const EdgeTables& edges, const RasterTarget& target, std::ptrdiff_t firstLine,
                     std::ptrdiff_t rowStart);
// A 16.16 x entry of line (0 to 199) with the line's row offset less 32,768 added to its integer
// half: read as a signed 16-bit value, the integer half is then the offset of its pixel in the
// frame less 32,768, and two such halves of one line compare as the columns do. The end marks
// are stored as they are: a right half of −32,768 against a left half of 0 still ends a face.
constexpr EdgeX rowFoldedX(EdgeX x, int line) {
    return EdgeX(uint32_t(x) + (uint32_t(line * screenWidth - 32768) << 16));
}
// Makes the target's step table and map reachable to fillSpansInside's 32-bit x86 form in real
// mode (the DOS build: through FS and GS, which nothing else changes); elsewhere nothing. Once
// a frame, before its faces are drawn.
#if defined(COPPERSTAR_REAL_MODE)
void loadSpanSegments(const RasterTarget& target);
#else
inline void loadSpanSegments(const RasterTarget&) {}
#endif
// fillSpansInside in plain C++, whatever the processor: a 32-bit x86 build has its own
// instructions for it, which a test checks against this.
void fillSpansInsidePortable(const EdgeTables& edges, const RasterTarget& target,
                             std::ptrdiff_t firstLine, std::ptrdiff_t rowStart);

} // namespace copperstar
