// The object pipeline: rotation, projection, back-face culling, environment coordinates and
// the back-to-front order of the visible faces. Pure: no machine, no allocation per frame.
#pragma once

#include <cstdint>

#include "data/fixed_point.h"
#include "data/frame_buffer.h"
#include "data/mesh.h"

namespace copperstar {

constexpr int maxVertices = 600;     // viewVertices and EnvCoordCache
constexpr int maxDrawFaces = 714;    // drawFaces
constexpr int maxVisibleFaces = 700; // nodePool
constexpr int depthBucketCount = 2048;

// The object's origin in view space: straight ahead, 350 units in front of the viewer.
constexpr int32_t objectOffsetX = 0;
constexpr int32_t objectOffsetY = 0;
constexpr int32_t objectOffsetZ = 350;
// Projection centre (screen column and row) and focal length in pixels.
constexpr int32_t projectionCentreX = 240;
constexpr int32_t projectionCentreY = 100;
constexpr int32_t focalLength = 256;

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
    Coord88 envU, envV;
};

struct DrawFace {
    uint16_t depthDivisor; // countPlusOne − 1
    uint16_t faceNumber;
    DrawCorner corners[3];
};

struct DepthBucket {
    // Faces filed and not yet drawn. 16 bits so that even a whole node pool fits in one bucket.
    uint16_t count = 0;
    uint16_t head = 0; // index into nodePool; meaningful while count > 0
    uint16_t tail = 0;
};

struct BucketNode {
    const DrawFace* face;
    uint16_t next; // meaningful only when the node is not its bucket's tail
};

// All working storage of the pipeline, sized for its largest case and reused every frame.
// Every bucket count starts at 0 and is 0 again after each drawInDepthOrder.
struct PipelineState {
    RotationMatrix matrix;
    ViewVertex viewVertices[maxVertices];
    // 1 when the vertex lies at or behind the viewer (viewZ < 1) in this frame: it has no
    // screen position and every face that uses it is dropped.
    uint8_t behindViewer[maxVertices];
    // The least and greatest screen column and row of the vertices in front of the viewer in
    // this frame, as projectVertices leaves them: left 32767 and right −32768 (top and bottom
    // alike) when there is none.
    ScreenBox frontSpan;
    EnvCoordCacheEntry envCoordCache[maxVertices];
    DrawFace drawFaces[maxDrawFaces];
    // The numbers of the faces turned to the viewer, as the plain walk lists them before it
    // builds their records (the 32-bit x86 walk builds each record as it finds the face).
    uint16_t keptFaces[maxVisibleFaces];
    DepthBucket depthBuckets[depthBucketCount];
    BucketNode nodePool[maxVisibleFaces];
    uint16_t nodesUsed;
    uint16_t visibleCount;
    // The farthest bucket filed since beginFrame: the drawing walk starts there, since every
    // farther bucket is empty.
    uint16_t farthestBucket = 0;
};

// The first thing a frame does: empty the node pool, no faces filed.
void beginFrame(PipelineState& state);

// angleA, angleB, angleC (0-511) to their six table values.
AngleSnapshot snapshotFromAngles(uint16_t angleA, uint16_t angleB, uint16_t angleC);

RotationMatrix buildRotationMatrix(const AngleSnapshot& angles);

// Rotates, places and projects every mesh vertex into state.viewVertices, and notes the span
// of the screen positions in front of the viewer in state.frontSpan. The 32-bit x86 build
// (the DOS one) has its own instructions for it; every other build takes the portable steps.
void projectVertices(PipelineState& state, ObjectMesh mesh);
void projectVerticesPortable(PipelineState& state, ObjectMesh mesh);
// trunc(v · focalLength / viewZ), the dividend exact in 64 bits, for viewZ of at least 1.
int64_t projectionQuotient(int32_t v, int32_t viewZ);

// The back-face cross product of three screen corners: negative when they run clockwise
// (columns to the right, rows downward). Edge differences wrap in 16 bits, the cross in 32.
int32_t screenCross(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// A mesh normal turned by rows 0 and 1 of the matrix (plain units, low 32 bits kept).
EnvCoordCacheEntry rotateNormal(const RotationMatrix& matrix, MeshNormal normal);

// Keeps the faces whose projected corners run clockwise, builds their DrawFace records and
// files each into its depth bucket at once.
void collectVisibleFaces(PipelineState& state, ObjectMesh mesh);

// The depth bucket of a face: trunc(depthSum / depthDivisor), held within 0-2047.
uint16_t bucketIndexOf(int32_t depthSum, uint16_t depthDivisor);

// Hands every filed face to draw(const DrawFace&), from bucket 2047 down, and leaves every
// bucket empty again. The walk begins at the farthest filed bucket (all farther ones are empty)
// and stops after the last filed face; nearer empty buckets are not visited.
template <typename Draw> void drawInDepthOrder(PipelineState& state, Draw&& draw) {
    if (state.visibleCount == 0)
        return;
    uint32_t facesLeft = state.visibleCount;
    for (int bucketIndex = state.farthestBucket; bucketIndex >= 0; --bucketIndex) {
        DepthBucket& bucket = state.depthBuckets[bucketIndex];
        if (bucket.count == 0)
            continue;
        uint16_t node = bucket.head;
        for (;;) {
            draw(*state.nodePool[node].face);
            --facesLeft;
            if (--bucket.count == 0)
                break; // the tail's link is never followed
            node = state.nodePool[node].next;
        }
        if (facesLeft == 0)
            return;
    }
}

} // namespace copperstar
