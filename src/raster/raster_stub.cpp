// Placeholder until the rasterizer lands.
#include "raster/rasterizer.h"
#include "raster/step_table.h"
namespace copperstar {
void buildStepTable(int16_t*) {}
// Gives a zero step for every input, since neither the table nor the other two arguments are read.
int16_t lookupStep(const int16_t*, uint16_t, int16_t) { return 0; }
void drawTriangle(const DrawFace&, EdgeTables&, const RasterTarget&) {}
void fillSpans(const EdgeTables&, const RasterTarget&, int16_t, uint16_t) {}
} // namespace copperstar
