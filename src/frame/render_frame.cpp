#include "data/blocks.h"
#include "data/tables.h"
#include "frame/program.h"

namespace copperstar {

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
    collectVisibleFaces(pipeline, mesh);

    const RasterTarget target{backBuffer, state.stepTable, environmentMapBlock.data()};
    drawInDepthOrder(pipeline,
                     [&](const DrawFace& face) { drawTriangle(face, state.edgeTables, target); });
}

} // namespace copperstar
