// Placeholder until the pipeline lands.
#include "pipeline/pipeline.h"
namespace copperstar {
// Only the two per-frame counters are reset; the other steps return default results or leave the
// state untouched, so a frame collects no faces.
void beginFrame(PipelineState& state) { state.nodesUsed = 0; state.visibleCount = 0; }
AngleSnapshot snapshotFromAngles(uint16_t, uint16_t, uint16_t) { return {}; }
RotationMatrix buildRotationMatrix(const AngleSnapshot&) { return {}; }
void projectVertices(PipelineState&, ObjectMesh) {}
void collectVisibleFaces(PipelineState&, ObjectMesh) {}
void fileFace(PipelineState&, const DrawFace&, int32_t) {}
} // namespace copperstar
