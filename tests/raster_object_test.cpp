#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "data/blocks.h"
#include "data/frame_buffer.h"
#include "data/mesh.h"
#include "pipeline/pipeline.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

namespace {

using namespace copperstar;

// The widest span the tables hold for the face just drawn: lines from its first drawn line to
// the line that ends it.
int widestSpan(const EdgeTables& edges, const DrawFace& face) {
    int top = face.corners[0].screenY;
    for (const DrawCorner& c : face.corners)
        top = std::min<int>(top, c.screenY);
    int widest = 0;
    for (int line = std::max(top, 0); line < 200; ++line) {
        const int right = int16_t(uint32_t(edges.rightX[edgeIndex(line)]) >> 16);
        const int left = int16_t(uint32_t(edges.leftX[edgeIndex(line)]) >> 16);
        if (right < left)
            break;
        widest = std::max(widest, right - left + 1);
    }
    return widest;
}

int highestEdge(const DrawFace& face) {
    int highest = 0;
    for (int k = 0; k < 3; ++k)
        highest = std::max(highest,
                           std::abs(face.corners[(k + 1) % 3].screenY - face.corners[k].screenY));
    return highest;
}

// Every visible face of the built-in ring over the 512 states the timer produces: the widest
// span and the highest edge stay at 43, well inside the step table's 127 rows; drawn with its
// corner order reversed, a face leaves no more than two pixels on a line.
TEST(RasterBuiltInObject, SpanAndEdgeFiguresOverAllTimerStates) {
    const ObjectMesh mesh = builtInMesh();
    ASSERT_EQ(faceCount(mesh), 256);
    auto pipeline = std::make_unique<PipelineState>();
    auto edges = std::make_unique<EdgeTables>();
    std::vector<int16_t> stepTable(stepTableEntries);
    buildStepTable(stepTable.data());
    std::vector<uint8_t> backBuffer(frameBufferBytes);
    const RasterTarget target{backBuffer.data(), stepTable.data(), environmentMapBlock.data()};

    int widest = 0, highest = 0, widestReversed = 0;
    for (int n = 0; n < 512; ++n) {
        beginFrame(*pipeline);
        pipeline->matrix =
            buildRotationMatrix(snapshotFromAngles(uint16_t(n), uint16_t(2 * n % 512), 0));
        projectVertices(*pipeline, mesh);
        collectVisibleFaces(*pipeline, mesh);
        drawInDepthOrder(*pipeline, [&](const DrawFace& face) {
            DrawFace reversed = face;
            std::swap(reversed.corners[1], reversed.corners[2]);
            drawTriangle(reversed, *edges, target);
            widestReversed = std::max(widestReversed, widestSpan(*edges, reversed));

            drawTriangle(face, *edges, target);
            widest = std::max(widest, widestSpan(*edges, face));
            highest = std::max(highest, highestEdge(face));
        });
    }
    EXPECT_EQ(widest, 43);
    EXPECT_EQ(highest, 43);
    EXPECT_LE(widestReversed, 2);
}

} // namespace
