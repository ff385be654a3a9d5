// The angle snapshot, the rotation matrix, and the transform and projection of the vertices.
#include <cstdint>

#include "data/tables.h"
#include "pipeline/pipeline.h"

namespace copperstar {

namespace {

// Exact 64-bit products and sums for table-sized factors; beyond that they wrap in 64 bits
// instead of overflowing.
int64_t mul64(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) * uint64_t(b));
}
int64_t add64(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) + uint64_t(b));
}

// The low 32 bits of a 64-bit value, as a signed 32-bit value.
int32_t low32(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

// A signed 32-bit product that keeps only its low 32 bits (added up in uint32_t, it wraps).
uint32_t wrapMul32(int32_t a, int32_t b) {
    return uint32_t(a) * uint32_t(b);
}

} // namespace

int64_t projectionQuotient(int32_t v, int32_t viewZ) {
    // Where the dividend fits in 32 bits, the 32-bit division gives the same quotient: one
    // processor divide, where the 64-bit one is a library routine on a 32-bit processor. With
    // objectOffsetX and objectOffsetY 0, a view x or y is a 32-bit sum shifted right by 9,
    // within ±2^22, so that way is the one taken; the 64-bit way is kept for the rest.
    constexpr int32_t limit = INT32_MAX / focalLength;
    if (v >= -limit && v <= limit)
        return (v * focalLength) / viewZ;
    return int64_t(v) * focalLength / viewZ;
}

void beginFrame(PipelineState& state) {
    state.nodesUsed = 0;
    state.visibleCount = 0;
    state.farthestBucket = 0;
}

AngleSnapshot snapshotFromAngles(uint16_t angleA, uint16_t angleB, uint16_t angleC) {
    // Angles are 0-511 already; the mask only keeps a stray value inside the tables.
    const unsigned a = angleA % angleUnitsPerTurn;
    const unsigned b = angleB % angleUnitsPerTurn;
    const unsigned c = angleC % angleUnitsPerTurn;
    return AngleSnapshot{sineTable[a],   cosineTable[a], sineTable[b],
                         cosineTable[b], sineTable[c],   cosineTable[c]};
}

RotationMatrix buildRotationMatrix(const AngleSnapshot& s) {
    // Table values as exact 64-bit factors (a negated one stays exact too).
    const int64_t sinA = s.sinA, cosA = s.cosA, sinB = s.sinB, cosB = s.cosB;
    const int64_t sinC = s.sinC, cosC = s.cosC;
    // Two factors: scale 512 × 512, back to 512 by >> 9 (rounds toward minus infinity).
    auto two = [](int64_t f, int64_t g) { return low32(mul64(f, g) >> 9); };
    // Three factors: f·g·h plus (p·q)·512, both scale 512³, back to 512 by >> 18.
    auto three = [](int64_t f, int64_t g, int64_t h, int64_t p, int64_t q) {
        return low32(add64(mul64(mul64(f, g), h), mul64(mul64(p, q), 512)) >> 18);
    };
    RotationMatrix m;
    m.m00 = two(cosB, cosC);
    m.m01 = two(cosB, sinC);
    m.m02 = s.sinB;
    m.m10 = three(-cosC, sinA, sinB, -sinC, cosA);
    m.m11 = three(-sinA, sinB, sinC, cosA, cosC);
    m.m12 = two(cosB, sinA);
    m.m20 = three(-cosA, cosC, sinB, sinA, sinC);
    m.m21 = three(-cosA, sinB, sinC, -cosC, sinA);
    m.m22 = two(cosA, cosB);
    return m;
}

void projectVertices(PipelineState& state, ObjectMesh mesh) {
    const RotationMatrix& m = state.matrix;
    const int count = vertexCount(mesh) < maxVertices ? vertexCount(mesh) : maxVertices;
    for (int i = 0; i < count; ++i) {
        const MeshVertex v = meshVertex(mesh, i);
        ViewVertex& out = state.viewVertices[i];
        // 32-bit products and sums that wrap, then an arithmetic shift by 9.
        const uint32_t sumX = wrapMul32(m.m00, v.x) + wrapMul32(m.m01, v.y) + wrapMul32(m.m02, v.z);
        const uint32_t sumY = wrapMul32(m.m10, v.x) + wrapMul32(m.m11, v.y) + wrapMul32(m.m12, v.z);
        const uint32_t sumZ = wrapMul32(m.m20, v.x) + wrapMul32(m.m21, v.y) + wrapMul32(m.m22, v.z);
        out.viewX = int32_t(uint32_t(int32_t(sumX) >> 9) + uint32_t(objectOffsetX));
        out.viewY = int32_t(uint32_t(int32_t(sumY) >> 9) + uint32_t(objectOffsetY));
        out.viewZ = int32_t(uint32_t(int32_t(sumZ) >> 9) + uint32_t(objectOffsetZ));

        if (out.viewZ < 1) {
            // At or behind the viewer: no screen position; its faces are dropped.
            state.behindViewer[i] = 1;
            out.screenX = 0;
            out.screenY = 0;
            continue;
        }
        state.behindViewer[i] = 0;
        // 64-bit dividend, division truncating toward zero, low 16 bits of centre + quotient.
        const int64_t qx = projectionQuotient(out.viewX, out.viewZ);
        const int64_t qy = projectionQuotient(out.viewY, out.viewZ);
        out.screenX = int16_t(uint16_t(uint64_t(qx + projectionCentreX)));
        out.screenY = int16_t(uint16_t(uint64_t(qy + projectionCentreY)));
    }
}

} // namespace copperstar
