// Back-face culling, the lazily rotated normals and the DrawFace records of the visible faces.
#include "pipeline/depth_filing.h"

namespace copperstar {

int32_t screenCross(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    // Edge differences in 16 bits, sign-extended; the cross product wraps in 32 bits.
    auto diff = [](int16_t a, int16_t b) { return int32_t(int16_t(uint16_t(a - b))); };
    const int32_t e1x = diff(x0, x1), e1y = diff(y0, y1);
    const int32_t e2x = diff(x2, x1), e2y = diff(y2, y1);
    return int32_t(uint32_t(e1x) * uint32_t(e2y) - uint32_t(e1y) * uint32_t(e2x));
}

EnvCoordCacheEntry rotateNormal(const RotationMatrix& m, MeshNormal n) {
    // Exact 64-bit products and sum (wrapping only far beyond any stored normal), arithmetic
    // shift by 9, low 32 bits kept.
    auto row = [&n](int32_t a, int32_t b, int32_t c) {
        const uint64_t sum =
            uint64_t(int64_t(a) * n.nx) + uint64_t(int64_t(b) * n.ny) + uint64_t(int64_t(c) * n.nz);
        return int32_t(uint32_t(uint64_t(int64_t(sum) >> 9)));
    };
    return EnvCoordCacheEntry{row(m.m00, m.m01, m.m02), row(m.m10, m.m11, m.m12)};
}

namespace {

// The normal whose 12 bytes begin at p, as meshNormal reads it.
inline MeshNormal readNormal(const uint8_t* p) {
    return {detail::readS32(p), detail::readS32(p + 4), detail::readS32(p + 8)};
}

} // namespace

void collectVisibleFaces(PipelineState& state, ObjectMesh mesh) {
    const int vertices = vertexCount(mesh) < maxVertices ? vertexCount(mesh) : maxVertices;
    for (int i = 0; i < vertices; ++i)
        state.envCoordCache[i].rotatedNormalX = envCoordNotComputed;

    // Once the node pool is full, the remaining faces are dropped. The counts change only
    // when a face is filed, so they are tested before the first face and after each filing.
    auto poolFull = [&state] {
        return state.nodesUsed >= maxVisibleFaces || state.visibleCount >= maxVisibleFaces;
    };
    if (poolFull())
        return;
    // First the numbers of the faces turned to the viewer, in mesh order: a walk of its own
    // over the face records, whose few running values stay in registers. No more can be filed
    // than the pool holds.
    const int faces = faceCount(mesh);
    const uint8_t* record =
        mesh.bytes + 4 + (meshVertexBytes + meshNormalBytes) * vertexCount(mesh);
    const uint8_t* const behindViewer = state.behindViewer;
    const ViewVertex* const viewVertices = state.viewVertices;
    uint16_t* const keptFaces = state.keptFaces;
    int kept = 0;
    for (int j = 0; j < faces; ++j, record += meshFaceBytes) {
        const unsigned i0 = detail::readU16(record + 6), i1 = detail::readU16(record + 8),
                       i2 = detail::readU16(record + 10); // the corners
        // A corner outside the mesh, or at or behind the viewer, has no screen position. The
        // three flags are read together once all three corners are known to be in the mesh.
        if (i0 >= unsigned(vertices) || i1 >= unsigned(vertices) || i2 >= unsigned(vertices))
            continue;
        if ((behindViewer[i0] | behindViewer[i1] | behindViewer[i2]) != 0)
            continue;
        const ViewVertex& v0 = viewVertices[i0];
        const ViewVertex& v1 = viewVertices[i1];
        const ViewVertex& v2 = viewVertices[i2];
        if (screenCross(v0.screenX, v0.screenY, v1.screenX, v1.screenY, v2.screenX, v2.screenY) >=
            0)
            continue; // turned away, or edge-on
        keptFaces[kept] = uint16_t(j);
        if (++kept == maxVisibleFaces)
            break;
    }

    // Then each kept face's record, its corners read once each: screen position, depth and
    // environment coordinates (the normal turned the first time a vertex is met this frame).
    const uint8_t* const faceRecords =
        mesh.bytes + 4 + (meshVertexBytes + meshNormalBytes) * vertexCount(mesh);
    EnvCoordCacheEntry* const cache = state.envCoordCache;
    // The matrix and the normals' place copied once: the stores of the loop could reach the
    // state and the mesh's bytes as far as the compiler knows, which would read them again for
    // every face.
    const RotationMatrix matrix = state.matrix;
    const uint8_t* const normals = mesh.bytes + 4 + meshVertexBytes * vertexCount(mesh);
    for (int n = 0; n < kept; ++n) {
        const uint8_t* const faceRecord = faceRecords + meshFaceBytes * state.keptFaces[n];
        // The next free slot: one per face filed so far.
        DrawFace& face = state.drawFaces[state.visibleCount];
        face.depthDivisor = uint16_t(detail::readU16(faceRecord) - 1); // countPlusOne − 1
        face.faceNumber = detail::readU16(faceRecord + 2);
        uint32_t depthSum = 0; // wraps in 32 bits
        for (int k = 0; k < 3; ++k) {
            const unsigned i = detail::readU16(faceRecord + 6 + 2 * k);
            const ViewVertex& v = viewVertices[i];
            DrawCorner& corner = face.corners[k];
            corner.screenX = v.screenX;
            corner.screenY = v.screenY;
            depthSum += uint32_t(v.viewZ);
            EnvCoordCacheEntry& cached = cache[i];
            if (cached.rotatedNormalX == envCoordNotComputed)
                cached = rotateNormal(matrix, readNormal(normals + meshNormalBytes * i));
            // 8.8: the low 16 bits of the turned components.
            corner.envU = int16_t(uint16_t(uint32_t(cached.rotatedNormalX)));
            corner.envV = int16_t(uint16_t(uint32_t(cached.rotatedNormalY)));
        }
        fileFaceWithFreeNode(state, face, int32_t(depthSum)); // a node is free: see above
        if (poolFull())
            return;
    }
}

} // namespace copperstar
