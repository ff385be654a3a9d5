// Back-face culling, the lazily rotated normals and the DrawFace records of the visible faces.
#include <cstddef>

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
#if defined(__i386__)
    // The same walk in 32-bit x86 instructions (the DOS build), where the compiler runs out of
    // registers: the three corners, the state and the record in registers, the face's number,
    // the vertex count, the end of the records and the next kept entry on the stack. The
    // edge differences wrap in 16 bits (a 16-bit subtraction, then sign-extended), the cross
    // in 32; a face is kept when that cross is negative.
    static_assert(sizeof(ViewVertex) == 16 && meshFaceBytes == 14);
    if (faces > 0) {
        uint16_t* keptEnd = keptFaces;
        const uint8_t* recordsEnd = record + meshFaceBytes * unsigned(faces);
        const PipelineState* walked = &state;
        uint16_t* keptLimit = keptFaces + maxVisibleFaces;
        unsigned vertexLimit = unsigned(vertices);
        // clang-format off
        asm volatile(
            "push %%ebp\n\t"
            "push %%edi\n\t"                          // 16(%%esp): the end of keptFaces
            "push %%ecx\n\t"                          // 12(%%esp): the next kept entry
            "push %%ebx\n\t"                          // 8(%%esp): the end of the records
            "push %%eax\n\t"                          // 4(%%esp): the vertex count
            "pushl $0\n\t"                            // 0(%%esp): the face's number
            "mov %%edx, %%ebp\n"
            "1:\n\t"
            "movzwl 6(%%esi), %%eax\n\t"
            "cmp 4(%%esp), %%eax\n\t"
            "jae 3f\n\t"                              // a corner outside the mesh
            "movzwl 8(%%esi), %%ebx\n\t"
            "cmp 4(%%esp), %%ebx\n\t"
            "jae 3f\n\t"
            "movzwl 10(%%esi), %%edx\n\t"
            "cmp 4(%%esp), %%edx\n\t"
            "jae 3f\n\t"
            "mov %c[behind](%%ebp,%%eax), %%cl\n\t"
            "or %c[behind](%%ebp,%%ebx), %%cl\n\t"
            "or %c[behind](%%ebp,%%edx), %%cl\n\t"
            "jnz 3f\n\t"                              // at or behind the viewer
            "shl $4, %%eax\n\t"
            "shl $4, %%ebx\n\t"
            "shl $4, %%edx\n\t"
            "mov %c[screenX](%%ebp,%%edx), %%cx\n\t"
            "sub %c[screenX](%%ebp,%%ebx), %%cx\n\t"
            "movswl %%cx, %%ecx\n\t"                  // x2 - x1
            "mov %c[screenY](%%ebp,%%edx), %%dx\n\t"
            "sub %c[screenY](%%ebp,%%ebx), %%dx\n\t"
            "movswl %%dx, %%edx\n\t"                  // y2 - y1
            "mov %c[screenX](%%ebp,%%eax), %%di\n\t"
            "sub %c[screenX](%%ebp,%%ebx), %%di\n\t"
            "movswl %%di, %%edi\n\t"                  // x0 - x1
            "mov %c[screenY](%%ebp,%%eax), %%ax\n\t"
            "sub %c[screenY](%%ebp,%%ebx), %%ax\n\t"
            "movswl %%ax, %%eax\n\t"                  // y0 - y1
            "imul %%edx, %%edi\n\t"
            "imul %%ecx, %%eax\n\t"
            "sub %%eax, %%edi\n\t"                    // the cross, wrapping in 32 bits
            "jns 3f\n\t"                              // turned away, or edge-on
            "mov 12(%%esp), %%edi\n\t"
            "mov (%%esp), %%eax\n\t"
            "mov %%ax, (%%edi)\n\t"
            "add $2, %%edi\n\t"
            "mov %%edi, 12(%%esp)\n\t"
            "cmp 16(%%esp), %%edi\n\t"
            "je 4f\n"                                 // as many as the pool holds
            "3:\n\t"
            "add $14, %%esi\n\t"
            "incl (%%esp)\n\t"
            "cmp 8(%%esp), %%esi\n\t"
            "jne 1b\n"
            "4:\n\t"
            "add $12, %%esp\n\t"
            "pop %%ecx\n\t"
            "add $4, %%esp\n\t"
            "pop %%ebp"
            : "+c"(keptEnd), "+S"(record), "+a"(vertexLimit), "+b"(recordsEnd), "+d"(walked),
              "+D"(keptLimit)
            : [behind] "i"(offsetof(PipelineState, behindViewer)),
              [screenX] "i"(offsetof(PipelineState, viewVertices) + offsetof(ViewVertex, screenX)),
              [screenY] "i"(offsetof(PipelineState, viewVertices) + offsetof(ViewVertex, screenY))
            : "cc", "memory");
        // clang-format on
        kept = int(keptEnd - keptFaces);
    }
    (void)behindViewer;
    (void)viewVertices;
#else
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
#endif

    // Then each kept face's record, its corners read once each: screen position, depth and
    // environment coordinates (the normal turned the first time a vertex is met this frame).
    const uint8_t* const faceRecords =
        mesh.bytes + 4 + (meshVertexBytes + meshNormalBytes) * vertexCount(mesh);
    const uint8_t* const normals = mesh.bytes + 4 + meshVertexBytes * vertexCount(mesh);
#if defined(__i386__)
    // The same records and filing in 32-bit x86 instructions. Each face takes one node and one
    // record, so the faces filed before the pool is full are known before the first:
    // nodesUsed and visibleCount are both below maxVisibleFaces here.
    const int used = state.nodesUsed > state.visibleCount ? state.nodesUsed : state.visibleCount;
    const int filed = kept < maxVisibleFaces - used ? kept : maxVisibleFaces - used;
    static_assert(sizeof(DrawFace) == 28 && sizeof(DrawCorner) == 8 &&
                  offsetof(DrawFace, corners) == 4 && offsetof(ViewVertex, screenY) == 14 &&
                  sizeof(EnvCoordCacheEntry) == 8 && sizeof(DepthBucket) == 6 &&
                  sizeof(BucketNode) == 8 && offsetof(BucketNode, next) == 4 &&
                  depthBucketCount == 2048);
    if (filed > 0) {
        const uint16_t* keptAt = state.keptFaces;
        const uint16_t* keptEnd = keptAt + filed;
        DrawFace* face = &state.drawFaces[state.visibleCount];
        PipelineState* walked = &state;
        const uint8_t* records = faceRecords;
        const uint8_t* normalsAt = normals;
        // clang-format off
        // One corner k: EBX the face's record, EDI its DrawFace, EDX the depth sum so far. ECX
        // takes the vertex's number, EAX twice it (a ViewVertex is 16 bytes, a cache entry 8),
        // then the vertex's screen x and y as one double word, then the cached turned x.
#define COPPERSTAR_CORNER(k, addDepth) \
    "movzwl 6+2*" #k "(%%ebx), %%ecx\n\t" \
    "lea (%%ecx,%%ecx), %%eax\n\t" \
    addDepth " %c[viewZ](%%ebp,%%eax,8), %%edx\n\t" \
    "mov %c[screenXY](%%ebp,%%eax,8), %%eax\n\t" \
    "mov %%eax, 4+8*" #k "(%%edi)\n\t" \
    "mov %c[turnedX](%%ebp,%%ecx,8), %%eax\n\t" \
    "cmp $0x7FFFFFFF, %%eax\n\t" \
    "je 5" #k "f\n" \
    "6" #k ":\n\t" \
    "mov %%ax, 8+8*" #k "(%%edi)\n\t" \
    "mov %c[turnedY](%%ebp,%%ecx,8), %%ax\n\t" \
    "mov %%ax, 10+8*" #k "(%%edi)\n\t"
        // One row of the matrix times the normal at EBX: the three 64-bit products summed in
        // EDI:ESI, shifted right by 9, the low 32 bits stored in the entry of vertex ECX.
#define COPPERSTAR_ROW(a, b, c, entry) \
    "mov %c[" #a "](%%ebp), %%eax\n\t" \
    "imull (%%ebx)\n\t" \
    "mov %%eax, %%esi\n\t" \
    "mov %%edx, %%edi\n\t" \
    "mov %c[" #b "](%%ebp), %%eax\n\t" \
    "imull 4(%%ebx)\n\t" \
    "add %%eax, %%esi\n\t" \
    "adc %%edx, %%edi\n\t" \
    "mov %c[" #c "](%%ebp), %%eax\n\t" \
    "imull 8(%%ebx)\n\t" \
    "add %%eax, %%esi\n\t" \
    "adc %%edx, %%edi\n\t" \
    "shrd $9, %%edi, %%esi\n\t" \
    "mov %%esi, %c[" #entry "](%%ebp,%%ecx,8)\n\t"
        // Corner k's vertex met for the first time this frame: its normal turned into its
        // cache entry, EAX the turned x again, back to the corner.
#define COPPERSTAR_TURN(k) \
    "5" #k ":\n\t" \
    "push %%edx\n\t" \
    "push %%ebx\n\t" \
    "push %%esi\n\t" \
    "push %%edi\n\t" \
    "mov 20(%%esp), %%ebx\n\t" \
    "lea (%%ecx,%%ecx,2), %%eax\n\t" \
    "lea (%%ebx,%%eax,4), %%ebx\n\t" \
    COPPERSTAR_ROW(m00, m01, m02, turnedX) \
    COPPERSTAR_ROW(m10, m11, m12, turnedY) \
    "mov %c[turnedX](%%ebp,%%ecx,8), %%eax\n\t" \
    "pop %%edi\n\t" \
    "pop %%esi\n\t" \
    "pop %%ebx\n\t" \
    "pop %%edx\n\t" \
    "jmp 6" #k "b\n"
        asm volatile(
            "push %%ebp\n\t"
            "push %%eax\n\t"                          // 12(%%esp): the end of the kept faces
            "push %%ebx\n\t"                          // 8(%%esp): the face records
            "push %%ecx\n\t"                          // 4(%%esp): the normals
            "mov %%edx, %%ebp\n\t"                    // EBP: the state
            "movzwl %c[nodesUsed](%%ebp), %%eax\n\t"
            "push %%eax\n"                            // 0(%%esp): the next free node
            "1:\n\t"                                  // ESI: the kept face's entry
            "movzwl (%%esi), %%ebx\n\t"
            "imul $14, %%ebx, %%ebx\n\t"
            "add 8(%%esp), %%ebx\n\t"                 // EBX: its record
            "mov (%%ebx), %%eax\n\t"
            "dec %%ax\n\t"                            // countPlusOne - 1, in 16 bits
            "mov %%eax, (%%edi)\n\t"                  // the divisor and the face's number
            COPPERSTAR_CORNER(0, "mov")
            COPPERSTAR_CORNER(1, "add")
            COPPERSTAR_CORNER(2, "add")
            "movzwl (%%edi), %%ecx\n\t"
            "cmp $1, %%ecx\n\t"
            "adc $0, %%ecx\n\t"                       // a divisor of 0 divides as 1
            "mov %%edx, %%eax\n\t"
            "cltd\n\t"
            "idivl %%ecx\n\t"                         // EAX: the quotient, toward zero
            "cmp $2047, %%eax\n\t"
            "ja 7f\n"                                 // beyond the buckets
            "2:\n\t"
            "cmp %%ax, %c[farthest](%%ebp)\n\t"
            "jae 3f\n\t"
            "mov %%ax, %c[farthest](%%ebp)\n"
            "3:\n\t"
            "lea (%%eax,%%eax,2), %%ebx\n\t"          // EBX: the bucket's 2-byte index
            "mov (%%esp), %%ecx\n\t"                  // ECX: the node
            "incl (%%esp)\n\t"
            "mov %%edi, %c[nodeFace](%%ebp,%%ecx,8)\n\t"
            "incw %c[count](%%ebp,%%ebx,2)\n\t"
            "cmpw $1, %c[count](%%ebp,%%ebx,2)\n\t"
            "jne 8f\n\t"                              // the bucket held faces already
            "mov %%cx, %c[head](%%ebp,%%ebx,2)\n"
            "4:\n\t"
            "mov %%cx, %c[tail](%%ebp,%%ebx,2)\n\t"
            "add $2, %%esi\n\t"
            "add $28, %%edi\n\t"
            "cmp 12(%%esp), %%esi\n\t"
            "jne 1b\n\t"
            "add $16, %%esp\n\t"
            "pop %%ebp\n\t"
            "jmp 9f\n"
            "7:\n\t"                                  // below 0 to 0, above 2047 to 2047
            "sar $31, %%eax\n\t"
            "not %%eax\n\t"
            "and $2047, %%eax\n\t"
            "jmp 2b\n"
            "8:\n\t"                                  // linked after the bucket's tail
            "movzwl %c[tail](%%ebp,%%ebx,2), %%edx\n\t"
            "mov %%cx, %c[nodeNext](%%ebp,%%edx,8)\n\t"
            "jmp 4b\n"
            COPPERSTAR_TURN(0)
            COPPERSTAR_TURN(1)
            COPPERSTAR_TURN(2)
            "9:"
            : "+S"(keptAt), "+D"(face), "+a"(keptEnd), "+b"(records), "+c"(normalsAt),
              "+d"(walked)
            : [viewZ] "i"(offsetof(PipelineState, viewVertices) + offsetof(ViewVertex, viewZ)),
              [screenXY] "i"(offsetof(PipelineState, viewVertices) + offsetof(ViewVertex, screenX)),
              [turnedX] "i"(offsetof(PipelineState, envCoordCache) +
                            offsetof(EnvCoordCacheEntry, rotatedNormalX)),
              [turnedY] "i"(offsetof(PipelineState, envCoordCache) +
                            offsetof(EnvCoordCacheEntry, rotatedNormalY)),
              [m00] "i"(offsetof(PipelineState, matrix) + offsetof(RotationMatrix, m00)),
              [m01] "i"(offsetof(PipelineState, matrix) + offsetof(RotationMatrix, m01)),
              [m02] "i"(offsetof(PipelineState, matrix) + offsetof(RotationMatrix, m02)),
              [m10] "i"(offsetof(PipelineState, matrix) + offsetof(RotationMatrix, m10)),
              [m11] "i"(offsetof(PipelineState, matrix) + offsetof(RotationMatrix, m11)),
              [m12] "i"(offsetof(PipelineState, matrix) + offsetof(RotationMatrix, m12)),
              [farthest] "i"(offsetof(PipelineState, farthestBucket)),
              [nodesUsed] "i"(offsetof(PipelineState, nodesUsed)),
              [count] "i"(offsetof(PipelineState, depthBuckets) + offsetof(DepthBucket, count)),
              [head] "i"(offsetof(PipelineState, depthBuckets) + offsetof(DepthBucket, head)),
              [tail] "i"(offsetof(PipelineState, depthBuckets) + offsetof(DepthBucket, tail)),
              [nodeFace] "i"(offsetof(PipelineState, nodePool) + offsetof(BucketNode, face)),
              [nodeNext] "i"(offsetof(PipelineState, nodePool) + offsetof(BucketNode, next))
            : "cc", "memory");
        // clang-format on
#undef COPPERSTAR_CORNER
#undef COPPERSTAR_ROW
#undef COPPERSTAR_TURN
        state.nodesUsed = uint16_t(state.nodesUsed + filed);
        state.visibleCount = uint16_t(state.visibleCount + filed);
    }
#else
    EnvCoordCacheEntry* const cache = state.envCoordCache;
    // The matrix copied once: the stores of the loop could reach the state and the mesh's
    // bytes as far as the compiler knows, which would read them again for every face.
    const RotationMatrix matrix = state.matrix;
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
#endif
}

} // namespace copperstar
