// Span filling: texels of the EnvironmentMap along every line of a face.
#include "data/frame_buffer.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

namespace copperstar {

void fillSpans(const EdgeTables& edges, const RasterTarget& target, int16_t firstLine,
               uint16_t rowStart) {
    const int16_t* stepTable = target.stepTable;
    const uint8_t* environmentMap = target.environmentMap;
    uint8_t* row = target.backBuffer + rowStart;

    for (int line = firstLine; line < closingMarkLine; ++line, row += screenWidth) {
        const int index = edgeIndex(line);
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

        // Only columns 0 to 319 are written; a span cut on the left starts with the coordinates
        // it would have reached at column 0.
        uint32_t uv = leftUV; // packed u:v
        int column = left;
        if (column < 0) {
            uv += uint32_t(-column) * step;
            column = 0;
        }
        const int lastColumn = right < screenWidth ? int(right) : screenWidth - 1;

        for (; column <= lastColumn; ++column) {
            // Texel address: the integer byte of u (bits 24-31) as the high byte and that of v
            // (bits 8-15) as the low byte, plus the map centre 0x8080 in one 16-bit addition.
            const uint16_t address =
                uint16_t((((uv >> 16) & 0xFF00u) | ((uv >> 8) & 0x00FFu)) + 0x8080u);
            row[column] = environmentMap[address];
            uv += step; // one 32-bit addition: the carry out of v passes into u
        }
    }
}

} // namespace copperstar
