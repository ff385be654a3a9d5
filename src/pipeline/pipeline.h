// The object pipeline: rotation, projection, back-face culling, environment coordinates and
// the back-to-front order of the visible faces. Pure: no machine, no allocation per frame.
#pragma once

#include <cstdint>

#include "data/mesh.h"

namespace copperstar {

constexpr int maxVertices = 600;      // viewVertices and EnvCoordCache
constexpr int maxDrawFaces = 714;     // drawFaces
constexpr int maxVisibleFaces = 700;  // nodePool
constexpr int depthBucketCount = 2048;

// Six table values read in one window with interrupts held off (scale 512).
struct AngleSnapshot {
    int32_t sinA, cosA, sinB, cosB, sinC, cosC;
};

// Rows yield view x, y, z; scale 512.
struct RotationMatrix {
    int32_t m00, m01, m02;
    int32_t m10, m11, m12;
    int32_t m20, m21, m22;
};

struct ViewVertex {
    int32_t viewX, viewY, viewZ; // view space, plain units
    int16_t screenX, screenY;    // screen column and row
};

struct EnvCoordCacheEntry {
    int32_t rotatedNormalX; // 0x7FFFFFFF: not computed in this frame
    int32_t rotatedNormalY;
};

constexpr int32_t envCoordNotComputed = 0x7FFFFFFF;

struct DrawCorner {
    int16_t screenX, screenY;
    int16_t envU, envV; // 8.8 fixed point
};

struct DrawFace {
    uint16_t depthDivisor; // countPlusOne − 1
    uint16_t faceNumber;
    DrawCorner corners[3];
};

struct DepthBucket {
    uint8_t count; // faces filed and not yet drawn
    uint16_t head; // index into nodePool
    uint16_t tail;
};

struct BucketNode {
    const DrawFace* face;
    uint16_t next;
};

// All working storage of the pipeline, sized for its largest case and reused every frame.
struct PipelineState {
    RotationMatrix matrix;
    ViewVertex viewVertices[maxVertices];
    EnvCoordCacheEntry envCoordCache[maxVertices];
    DrawFace drawFaces[maxDrawFaces];
    DepthBucket depthBuckets[depthBucketCount];
    BucketNode nodePool[maxVisibleFaces];
    uint16_t nodesUsed;
    uint16_t visibleCount;
};

// Step 1 of a frame: empty the node pool, no faces filed.
void beginFrame(PipelineState& state);

// angleA, angleB, angleC (0-511) to their six table values.
AngleSnapshot snapshotFromAngles(uint16_t angleA, uint16_t angleB, uint16_t angleC);

RotationMatrix buildRotationMatrix(const AngleSnapshot& angles);

// Rotates, places and projects every mesh vertex into state.viewVertices.
void projectVertices(PipelineState& state, ObjectMesh mesh);

// Keeps the faces whose projected corners run clockwise, builds their DrawFace records and
// files each into its depth bucket at once.
void collectVisibleFaces(PipelineState& state, ObjectMesh mesh);

// Files one finished record by its mean depth.
void fileFace(PipelineState& state, const DrawFace& face, int32_t depthSum);

// Hands every filed face to draw(const DrawFace&), from bucket 2047 down, and leaves every
// bucket empty again.
template <typename Draw> void drawInDepthOrder(PipelineState& state, Draw&& draw) {
    if (state.visibleCount == 0)
        return;
    uint32_t facesLeft = state.visibleCount;
    for (int bucketIndex = depthBucketCount - 1; bucketIndex >= 0; --bucketIndex) {
        DepthBucket& bucket = state.depthBuckets[bucketIndex];
        if (bucket.count == 0)
            continue;
        uint16_t node = bucket.head;
        while (bucket.count > 0) {
            draw(*state.nodePool[node].face);
            node = state.nodePool[node].next;
            --facesLeft;
            --bucket.count;
        }
        if (facesLeft == 0)
            return;
    }
}

} // namespace copperstar
