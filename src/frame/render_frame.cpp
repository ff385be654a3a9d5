#include "data/blocks.h"
#include "data/tables.h"
#include "frame/program.h"

namespace copperstar {

namespace {

// The rectangle of the screen that the vertices in front of the viewer span. A face's pixels
// lie within its corners' columns and lines when its corners differ by less than 2^15 and its
// lines lie in the edge tables, so that no difference wraps; beyond that the whole screen.
ScreenBox frontVerticesBox(const PipelineState& pipeline) {
    // The vertices' least and greatest columns and lines, as the projection found them.
    const int left = pipeline.frontSpan.left, right = pipeline.frontSpan.right;
    const int top = pipeline.frontSpan.top, bottom = pipeline.frontSpan.bottom;
    if (left < -16384 || right > 16383 || top < edgeTableFirstLine || bottom > edgeTableLastLine)
        return wholeScreen;
    // Within the screen; nothing drawn reads as a box with its right end left of its left one.
    return ScreenBox{int16_t(left < 0 ? 0 : left), int16_t(top < 0 ? 0 : top),
                     int16_t(right < screenWidth ? right : screenWidth - 1),
                     int16_t(bottom < screenHeight ? bottom : screenHeight - 1)};
}

} // namespace

void renderFrame(ProgramState& state, ObjectMesh mesh, uint8_t* backBuffer) {
    PipelineState& pipeline = state.pipeline;
    beginFrame(pipeline);

    // One tick's angles: nothing but the table reads inside the window.
    MachineServices& machine = *state.machine;
    machine.disableInterrupts();
    AngleSnapshot angles =
        snapshotFromAngles(state.animation.angleA, state.animation.angleB, state.animation.angleC);
    machine.enableInterrupts();

    pipeline.matrix = buildRotationMatrix(angles);
    projectVertices(pipeline, mesh);
    state.drawnBox = frontVerticesBox(pipeline);
    collectVisibleFaces(pipeline, mesh);

    const RasterTarget target{backBuffer, state.stepTable, environmentMapBlock.data()};
    loadSpanSegments(target);
    drawInDepthOrder(pipeline,
                     [&](const DrawFace& face) { drawTriangle(face, state.edgeTables, target); });
}

} // namespace copperstar
