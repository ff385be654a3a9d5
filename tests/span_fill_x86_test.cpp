// The span filling of the 32-bit x86 build (its own instructions) against the same steps in
// plain C++, built for 32-bit x86 and run on the host: faces of random lines within columns
// 0-319 and up to 127 pixels wide, packed u:v ends over the whole 32-bit range, every width,
// both kinds of end mark, on random maps and back buffers. The x86 form reads its x entries with
// the line's row offset in their integer half, as the small faces' sides of that build store
// them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "data/frame_buffer.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

using namespace copperstar;

namespace {

struct Scene {
    std::unique_ptr<EdgeTables> edges = std::make_unique<EdgeTables>();
    std::unique_ptr<EdgeTables> folded = std::make_unique<EdgeTables>(); // for the x86 form
    std::vector<int16_t> steps = std::vector<int16_t>(stepTableEntries);
    std::vector<uint8_t> map = std::vector<uint8_t>(65536);
};

} // namespace

int main() {
    Scene scene;
    buildStepTable(scene.steps.data());
    std::mt19937 random(22);
    for (uint8_t& texel : scene.map)
        texel = uint8_t(random());
    std::vector<uint8_t> frame(frameBufferBytes);
    for (uint8_t& pixel : frame)
        pixel = uint8_t(random());
    std::vector<uint8_t> expected = frame;
    const RasterTarget target{frame.data(), scene.steps.data(), scene.map.data()};
    const RasterTarget reference{expected.data(), scene.steps.data(), scene.map.data()};
    EdgeTables& edges = *scene.edges;

    int failures = 0;
    for (int face = 0; face < 20000 && failures < 10; ++face) {
        const int firstLine = int(random() % 200);
        const int lines = 1 + int(random() % uint32_t(200 - firstLine));
        for (int line = firstLine; line < firstLine + lines; ++line) {
            const int index = edgeIndex(line);
            // The first faces take every width in turn; the rest are random.
            const int width = face < 127 ? face : int(random() % 127);
            const int left = int(random() % uint32_t(320 - width));
            edges.leftX[index] = EdgeX((uint32_t(left) << 16) | (random() & 0xFFFF));
            edges.rightX[index] = EdgeX((uint32_t(left + width) << 16) | (random() & 0xFFFF));
            edges.leftUV[index] = PackedUV(random());
            edges.rightUV[index] = PackedUV(random());
        }
        // The line after the face: the end mark, or sides that have crossed (at line 200,
        // the closing mark that ends every face).
        const int after = edgeIndex(firstLine + lines);
        if (firstLine + lines == closingMarkLine || random() % 2 == 0) {
            edges.leftX[after] = endMarkLeftX;
            edges.rightX[after] = endMarkRightX;
        } else {
            const int left = 1 + int(random() % 319);
            edges.leftX[after] = EdgeX(uint32_t(left) << 16);
            edges.rightX[after] = EdgeX(uint32_t(left - 1 - int(random() % uint32_t(left))) << 16);
        }
        *scene.folded = edges;
        for (int line = firstLine; line <= firstLine + lines && line < closingMarkLine; ++line) {
            const int index = edgeIndex(line);
            if (edges.rightX[index] == endMarkRightX)
                break;
            scene.folded->leftX[index] = rowFoldedX(edges.leftX[index], line);
            scene.folded->rightX[index] = rowFoldedX(edges.rightX[index], line);
        }
        fillSpansInside(*scene.folded, target, firstLine, firstLine * screenWidth);
        fillSpansInsidePortable(edges, reference, firstLine, firstLine * screenWidth);
        if (frame != expected) {
            std::printf("FAIL: face %d (lines %d to %d) is not drawn as the plain steps draw it\n",
                        face, firstLine, firstLine + lines - 1);
            ++failures;
            frame = expected;
        }
    }
    if (failures == 0)
        std::printf("PASS\n");
    return failures == 0 ? 0 : 1;
}
