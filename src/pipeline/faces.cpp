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

#if !defined(__i386__)
namespace {

// The normal whose 12 bytes begin at p, as meshNormal reads it (the x86 walk reads it itself).
inline MeshNormal readNormal(const uint8_t* p) {
    return {detail::readS32(p), detail::readS32(p + 4), detail::readS32(p + 8)};
}

} // namespace
#endif

void collectVisibleFaces(PipelineState& state, ObjectMesh mesh) {
    const int vertices = vertexCount(mesh) < maxVertices ? vertexCount(mesh) : maxVertices;
    // Four entries a turn, the odd ones first: fewer instructions for the loop itself.
    EnvCoordCacheEntry* entry = state.envCoordCache;
    for (int i = vertices % 4; i > 0; --i, ++entry)
        entry->rotatedNormalX = envCoordNotComputed;
    for (int i = vertices / 4; i > 0; --i, entry += 4) {
        entry[0].rotatedNormalX = envCoordNotComputed;
        entry[1].rotatedNormalX = envCoordNotComputed;
        entry[2].rotatedNormalX = envCoordNotComputed;
        entry[3].rotatedNormalX = envCoordNotComputed;
    }

    // Once the node pool is full, the remaining faces are dropped. The counts change only
    // when a face is filed, so they are tested before the first face and after each filing.
    auto poolFull = [&state] {
        return state.nodesUsed >= maxVisibleFaces || state.visibleCount >= maxVisibleFaces;
    };
    if (poolFull())
        return;
    const int faces = faceCount(mesh);
    const uint8_t* const faceRecords =
        mesh.bytes + 4 + (meshVertexBytes + meshNormalBytes) * vertexCount(mesh);
    const uint8_t* const normals = mesh.bytes + 4 + meshVertexBytes * vertexCount(mesh);
#if defined(__i386__)
    // One walk in 32-bit x86 instructions (the DOS build), where the compiler runs out of
    // registers: each face turned to the viewer is built and filed as soon as it is found. Each
    // face filed takes one node and one record, so the faces the pool has room for are known
    // before the first (nodesUsed and visibleCount are both below maxVisibleFaces here). The
    // list of kept faces is not needed.
    static_assert(sizeof(ViewVertex) == 16 && meshFaceBytes == 14);
    // The fields' places as the instructions below reach them.
    static_assert(offsetof(ViewVertex, viewZ) == 8 && offsetof(ViewVertex, screenX) == 12 &&
                  offsetof(ViewVertex, screenY) == 14);
    static_assert(sizeof(EnvCoordCacheEntry) == 8 &&
                  offsetof(EnvCoordCacheEntry, rotatedNormalY) == 4);
    static_assert(offsetof(RotationMatrix, m10) == 12 && offsetof(RotationMatrix, m12) == 20);
    static_assert(sizeof(DrawFace) == 28 && offsetof(DrawFace, corners) == 4 &&
                  sizeof(DrawCorner) == 8 && offsetof(DrawCorner, envU) == 4);
    static_assert(sizeof(DepthBucket) == 6 && offsetof(DepthBucket, head) == 2 &&
                  offsetof(DepthBucket, tail) == 4 && depthBucketCount == 2048);
    static_assert(sizeof(BucketNode) == 8 && offsetof(BucketNode, next) == 4);
    if (faces > 0) {
        const uint8_t* record = faceRecords;
        const uint8_t* recordsEnd = record + meshFaceBytes * unsigned(faces);
        unsigned vertexLimit = unsigned(vertices);
        const uint8_t* normalsAt = normals;
        PipelineState* walked = &state;
        const int room =
            maxVisibleFaces -
            (state.nodesUsed > state.visibleCount ? state.nodesUsed : state.visibleCount);
        int roomLeft = room;
        // clang-format off
        // The faces are walked two a turn, the first at ESI, the second 14 bytes on (an odd
        // count enters at the second, ESI 14 bytes before the first record); each of the two
        // has its own copy of the steps below, its labels beginning with its digit L (2 or 3).
        //
        // Whether the face whose record is at `at`(ESI) is turned to the viewer, to `next` if
        // not: the three corners' numbers, times 16, in EAX, EBX and EDX. When the numbers'
        // OR is below the vertex count, all three are (with a count that is a power of two,
        // always when they are); else each is tested, out of the way. The edge differences
        // wrap in 16 bits (a 16-bit subtraction, then sign-extended), the cross in 32; a face
        // is kept when that cross is negative. A corner at or behind the viewer has no screen
        // position of its own, but what its entry holds is read harmlessly: such a face is
        // dropped after the cross, which drops most faces first.
#define COPPERSTAR_TURNED(at, L, next) \
    "movzwl " #at "+6(%%esi), %%eax\n\t" \
    "movzwl " #at "+8(%%esi), %%ebx\n\t" \
    "movzwl " #at "+10(%%esi), %%edx\n\t" \
    "mov %%eax, %%ecx\n\t" \
    "or %%ebx, %%ecx\n\t" \
    "or %%edx, %%ecx\n\t" \
    "cmp 8(%%esp), %%ecx\n\t" \
    "jae " #L "9f\n"                                  /* perhaps a corner outside the mesh */ \
    #L "2:\n\t" \
    "shl $4, %%eax\n\t" \
    "shl $4, %%ebx\n\t" \
    "shl $4, %%edx\n\t" \
    "mov %c[vertices]+12(%%ebp,%%edx), %%cx\n\t" \
    "sub %c[vertices]+12(%%ebp,%%ebx), %%cx\n\t" \
    "movswl %%cx, %%ecx\n\t"                          /* x2 - x1 */ \
    "mov %c[vertices]+14(%%ebp,%%edx), %%dx\n\t" \
    "sub %c[vertices]+14(%%ebp,%%ebx), %%dx\n\t" \
    "movswl %%dx, %%edx\n\t"                          /* y2 - y1 */ \
    "mov %c[vertices]+12(%%ebp,%%eax), %%di\n\t" \
    "sub %c[vertices]+12(%%ebp,%%ebx), %%di\n\t" \
    "movswl %%di, %%edi\n\t"                          /* x0 - x1 */ \
    "mov %c[vertices]+14(%%ebp,%%eax), %%ax\n\t" \
    "sub %c[vertices]+14(%%ebp,%%ebx), %%ax\n\t" \
    "movswl %%ax, %%eax\n\t"                          /* y0 - y1 */ \
    "imul %%edx, %%edi\n\t" \
    "imul %%ecx, %%eax\n\t" \
    "sub %%eax, %%edi\n\t"                            /* the cross, wrapping in 32 bits */ \
    "jns " next "\n\t"                                /* turned away, or edge-on */
        // Corner k of the face at `at`(ESI), its DrawFace at EDI, EAX the depth sum so far, the
        // vertex's number in `index`. EDX takes twice the number (a ViewVertex is 16 bytes, a
        // cache entry 8), then the vertex's screen x and y as one double word, then the low
        // halves of the turned x and y as one: the double word from the middle of the cache
        // entry (the high half of x, the low half of y), its low half replaced.
#define COPPERSTAR_CORNER(L, k, addDepth, index) \
    "lea (" index "," index "), %%edx\n\t" \
    addDepth " %c[vertices]+8(%%ebp,%%edx,8), %%eax\n\t" \
    "mov %c[vertices]+12(%%ebp,%%edx,8), %%edx\n\t" \
    "mov %%edx, 4+8*" #k "(%%edi)\n\t" \
    "cmpl $0x7FFFFFFF, %c[cache](%%ebp," index ",8)\n\t" \
    "je " #L "6" #k "f\n" \
    #L "7" #k ":\n\t" \
    "mov %c[cache]+2(%%ebp," index ",8), %%edx\n\t" \
    "mov %c[cache](%%ebp," index ",8), %%dx\n\t" \
    "mov %%edx, 8+8*" #k "(%%edi)\n\t"
        // The face at `at`(ESI), turned to the viewer: to `next` if a corner is at or behind
        // the viewer (the corners' numbers in ECX, EBX and EDX), else its DrawFace at EDI (its
        // divisor and number, then its corners), filed by its depth sum in EAX: the bucket,
        // the node, the bucket's list. Out of the pool's room, to the end.
#define COPPERSTAR_KEPT(at, L, next) \
    "movzwl " #at "+6(%%esi), %%ecx\n\t" \
    "movzwl " #at "+8(%%esi), %%ebx\n\t" \
    "movzwl " #at "+10(%%esi), %%edx\n\t" \
    "mov %c[behind](%%ebp,%%ecx), %%al\n\t" \
    "or %c[behind](%%ebp,%%ebx), %%al\n\t" \
    "or %c[behind](%%ebp,%%edx), %%al\n\t" \
    "jnz " next "\n\t" \
    "mov 16(%%esp), %%edi\n\t" \
    "mov " #at "(%%esi), %%edx\n\t" \
    "dec %%dx\n\t"                                    /* countPlusOne - 1, in 16 bits */ \
    "mov %%edx, (%%edi)\n\t" \
    COPPERSTAR_CORNER(L, 0, "mov", "%%ecx") \
    COPPERSTAR_CORNER(L, 1, "add", "%%ebx") \
    "movzwl " #at "+10(%%esi), %%ecx\n\t" \
    COPPERSTAR_CORNER(L, 2, "add", "%%ecx") \
    "movzwl (%%edi), %%ecx\n\t" \
    "cmp $1, %%ecx\n\t" \
    "adc $0, %%ecx\n\t"                               /* a divisor of 0 divides as 1 */ \
    "cltd\n\t" \
    "idivl %%ecx\n\t"                                 /* EAX: the quotient, toward zero */ \
    "movzwl %c[farthest](%%ebp), %%ecx\n\t" \
    "cmp %%ecx, %%eax\n\t" \
    "ja " #L "4f\n"                                   /* beyond it, or beyond the buckets */ \
    #L "1:\n\t" \
    "lea (%%eax,%%eax,2), %%ebx\n\t"                  /* EBX: the bucket's index, times 3 */ \
    "mov (%%esp), %%ecx\n\t"                          /* ECX: the node */ \
    "incl (%%esp)\n\t" \
    "mov %%edi, %c[nodes](%%ebp,%%ecx,8)\n\t" \
    "incw %c[buckets](%%ebp,%%ebx,2)\n\t" \
    "cmpw $1, %c[buckets](%%ebp,%%ebx,2)\n\t" \
    "jne " #L "5f\n\t"                                /* the bucket held faces already */ \
    "mov %%cx, %c[buckets]+2(%%ebp,%%ebx,2)\n" \
    #L "3:\n\t" \
    "mov %%cx, %c[buckets]+4(%%ebp,%%ebx,2)\n\t" \
    "addl $28, 16(%%esp)\n\t" \
    "decl 20(%%esp)\n\t" \
    "jz 9f\n"
        // One row of the matrix times the normal at EBX: the three 64-bit products summed in
        // EDI:ESI, shifted right by 9, the low 32 bits stored in the entry of vertex ECX.
#define COPPERSTAR_ROW(a, b, c, entry) \
    "mov %c[matrix]+" #a "(%%ebp), %%eax\n\t" \
    "imull (%%ebx)\n\t" \
    "mov %%eax, %%esi\n\t" \
    "mov %%edx, %%edi\n\t" \
    "mov %c[matrix]+" #b "(%%ebp), %%eax\n\t" \
    "imull 4(%%ebx)\n\t" \
    "add %%eax, %%esi\n\t" \
    "adc %%edx, %%edi\n\t" \
    "mov %c[matrix]+" #c "(%%ebp), %%eax\n\t" \
    "imull 8(%%ebx)\n\t" \
    "add %%eax, %%esi\n\t" \
    "adc %%edx, %%edi\n\t" \
    "shrd $9, %%edi, %%esi\n\t" \
    "mov %%esi, %c[cache]+" #entry "(%%ebp,%%ecx,8)\n\t"
        // Corner k's vertex met for the first time this frame: its normal turned into its
        // cache entry, EDI the DrawFace again, back to the corner (the number in ECX, moved
        // there and back by `toECX` and `back` when the corner holds it elsewhere; the next
        // corner's number read again into EBX after the first corner's turn).
#define COPPERSTAR_TURN(L, k, toECX, back) \
    #L "6" #k ":\n\t" toECX \
    "push %%eax\n\t" \
    "push %%esi\n\t" \
    "imul $12, %%ecx, %%ebx\n\t" \
    "add 12(%%esp), %%ebx\n\t" \
    COPPERSTAR_ROW(0, 4, 8, 0) \
    COPPERSTAR_ROW(12, 16, 20, 4) \
    "pop %%esi\n\t" \
    "pop %%eax\n\t" \
    "mov 16(%%esp), %%edi\n\t" back \
    "jmp " #L "7" #k "b\n"
        // The rare steps of face L, out of the way (`next` the following face): each corner's
        // number against the vertex count; a quotient beyond the farthest bucket so
        // far (ECX; always a bucket's index), below 0 to 0, above 2047 to 2047, the farthest
        // bucket moved to it when beyond; a node linked after its bucket's tail; the turns.
#define COPPERSTAR_RARE(at, L, next) \
    #L "9:\n\t" \
    "cmp 8(%%esp), %%eax\n\t" \
    "jae " next "\n\t"                                /* a corner outside the mesh */ \
    "cmp 8(%%esp), %%ebx\n\t" \
    "jae " next "\n\t" \
    "cmp 8(%%esp), %%edx\n\t" \
    "jae " next "\n\t" \
    "jmp " #L "2b\n" \
    #L "4:\n\t" \
    "cmp $2047, %%eax\n\t" \
    "jbe " #L "8f\n\t" \
    "sar $31, %%eax\n\t" \
    "not %%eax\n\t" \
    "and $2047, %%eax\n\t" \
    "cmp %%ecx, %%eax\n\t" \
    "jbe " #L "1b\n" \
    #L "8:\n\t" \
    "mov %%ax, %c[farthest](%%ebp)\n\t" \
    "jmp " #L "1b\n" \
    #L "5:\n\t" \
    "movzwl %c[buckets]+4(%%ebp,%%ebx,2), %%edx\n\t" \
    "mov %%cx, %c[nodes]+4(%%ebp,%%edx,8)\n\t" \
    "jmp " #L "3b\n" \
    COPPERSTAR_TURN(L, 0, , "movzwl " #at "+8(%%esi), %%ebx\n\t") \
    COPPERSTAR_TURN(L, 1, "mov %%ebx, %%ecx\n\t", "mov %%ecx, %%ebx\n\t") \
    COPPERSTAR_TURN(L, 2, , )
        asm volatile(
            "push %%ebp\n\t"
            "push %%edi\n\t"                          // 20(%%esp): the faces still to file
            "mov %%edx, %%ebp\n\t"                    // EBP: the state
            "movzwl %c[visibleCount](%%ebp), %%edi\n\t"
            "imul $28, %%edi, %%edi\n\t"
            "lea %c[drawFaces](%%ebp,%%edi), %%edi\n\t"
            "push %%edi\n\t"                          // 16(%%esp): the next free DrawFace
            "push %%ebx\n\t"                          // 12(%%esp): the end of the face records
            "push %%eax\n\t"                          // 8(%%esp): the vertex count
            "push %%ecx\n\t"                          // 4(%%esp): the normals
            "movzwl %c[nodesUsed](%%ebp), %%eax\n\t"
            "push %%eax\n\t"                          // 0(%%esp): the next free node
            "sub %%esi, %%ebx\n\t"                    // 14 times the face count:
            "test $2, %%ebx\n\t"                      // bit 1 is the count's bit 0
            "jz 20f\n\t"
            "sub $14, %%esi\n\t"
            "jmp 30f\n"
            "20:\n\t"
            COPPERSTAR_TURNED(0, 2, "30f")
            COPPERSTAR_KEPT(0, 2, "30f")
            "30:\n\t"
            COPPERSTAR_TURNED(14, 3, "40f")
            COPPERSTAR_KEPT(14, 3, "40f")
            "40:\n\t"
            "add $28, %%esi\n\t"
            "cmp 12(%%esp), %%esi\n\t"
            "jne 20b\n"
            "9:\n\t"
            "mov 20(%%esp), %%edi\n\t"
            "add $24, %%esp\n\t"
            "pop %%ebp\n\t"
            "jmp 11f\n"
            COPPERSTAR_RARE(0, 2, "30b")
            COPPERSTAR_RARE(14, 3, "40b")
            "11:"
            : "+S"(record), "+D"(roomLeft), "+a"(vertexLimit), "+b"(recordsEnd),
              "+c"(normalsAt), "+d"(walked)
            : [behind] "i"(offsetof(PipelineState, behindViewer)),
              [vertices] "i"(offsetof(PipelineState, viewVertices)),
              [cache] "i"(offsetof(PipelineState, envCoordCache)),
              [matrix] "i"(offsetof(PipelineState, matrix)),
              [drawFaces] "i"(offsetof(PipelineState, drawFaces)),
              [visibleCount] "i"(offsetof(PipelineState, visibleCount)),
              [nodesUsed] "i"(offsetof(PipelineState, nodesUsed)),
              [farthest] "i"(offsetof(PipelineState, farthestBucket)),
              [buckets] "i"(offsetof(PipelineState, depthBuckets)),
              [nodes] "i"(offsetof(PipelineState, nodePool))
            : "cc", "memory");
        // clang-format on
#undef COPPERSTAR_TURNED
#undef COPPERSTAR_CORNER
#undef COPPERSTAR_KEPT
#undef COPPERSTAR_ROW
#undef COPPERSTAR_TURN
#undef COPPERSTAR_RARE
        const int filed = room - roomLeft;
        state.nodesUsed = uint16_t(state.nodesUsed + filed);
        state.visibleCount = uint16_t(state.visibleCount + filed);
    }
#else
    // First the numbers of the faces turned to the viewer, in mesh order: a walk of its own
    // over the face records, whose few running values stay in registers. No more can be filed
    // than the pool holds.
    const uint8_t* record = faceRecords;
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
