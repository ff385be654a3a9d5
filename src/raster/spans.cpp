// Span filling: texels of the EnvironmentMap along every line of a face.
#include "data/frame_buffer.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

namespace copperstar {

namespace {

// Texel address: the integer byte of u (bits 24-31) as the high byte and that of v (bits 8-15)
// as the low byte, plus the map centre 0x8080 in one 16-bit addition. Multiplying the two
// bytes by 257 (x + x·256) copies v's byte next to u's, into bits 16-23; the address is then
// bits 16-31, where adding 0x8080 wraps at 16 bits because the sum wraps at 32.
inline uint32_t texelAddress(uint32_t uv) {
    return ((uv & 0xFF00FF00u) * 257u + 0x80800000u) >> 16;
}

// count pixels (at least 1) from pixel on, starting at the packed u:v uv.
inline void drawSpan(uint8_t* __restrict pixel, uint16_t count, uint32_t uv, uint32_t step,
                     const uint8_t* __restrict environmentMap) {
    uint8_t* const end = pixel + count;
    do {
        *pixel = environmentMap[texelAddress(uv)];
        uv += step; // one 32-bit addition: the carry out of v passes into u
    } while (++pixel != end);
}

} // namespace

void fillSpans(const EdgeTables& edges, const RasterTarget& target, int16_t firstLine,
               uint16_t rowStart) {
    const int16_t* stepTable = target.stepTable;
    const uint8_t* environmentMap = target.environmentMap;
    uint8_t* row = target.backBuffer + rowStart;

    for (int index = edgeIndex(firstLine); index < edgeIndex(closingMarkLine);
         ++index, row += screenWidth) {
        // Integer parts of the 16.16 ends, signed.
        const int16_t right = int16_t(uint32_t(edges.rightX[index]) >> 16);
        const int16_t left = int16_t(uint32_t(edges.leftX[index]) >> 16);
        if (right < left)
            return; // an end mark, or the two sides have crossed
        const int16_t width = int16_t(uint16_t(right - left));
        if (width < 0)
            continue; // 32,768 pixels or more
        const uint16_t pixelCount = uint16_t(width + 1);

        // Per-pixel steps over the pixel count (not count − 1), from the whole-unit parts of
        // the differences between the two ends' packed u:v.
        const uint32_t leftUV = edges.leftUV[index];                            // packed u:v
        const uint32_t rightUV = edges.rightUV[index];                          // packed u:v
        const int16_t du = int16_t(uint16_t((rightUV >> 16) - (leftUV >> 16))); // 8.8
        const int16_t dv = int16_t(uint16_t(rightUV - leftUV));                 // 8.8
        const uint32_t step = packUV(lookupStep(stepTable, pixelCount, du),
                                     lookupStep(stepTable, pixelCount, dv)); // packed u:v

        if (left >= 0 && right < screenWidth) {
            drawSpan(row + left, pixelCount, leftUV, step, environmentMap);
            continue;
        }
        // Only columns 0 to 319 are written; a span cut on the left starts with the coordinates
        // it would have reached at column 0.
        if (right < 0 || left >= screenWidth)
            continue;
        const int first = left < 0 ? 0 : left;
        const int last = right < screenWidth ? right : screenWidth - 1;
        const uint32_t uv = leftUV + uint32_t(first - left) * step;
        drawSpan(row + first, uint16_t(last - first + 1), uv, step, environmentMap);
    }
}

} // namespace copperstar
