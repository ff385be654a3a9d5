// The angle snapshot, the rotation matrix, and the transform and projection of the vertices.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "data/tables.h"
#include "pipeline/pipeline.h"

namespace copperstar {

namespace {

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

namespace {

// The matrix with its products and sums in Wide, wrapping there: exact in int64_t for
// table-sized factors, and in int32_t for factors within −1024 to 1023 (every product and
// sum below 2^30 + 2^29), where each takes a few 32-bit instructions instead of a dozen.
template <typename Wide>
[[gnu::always_inline]] inline RotationMatrix matrixIn(const AngleSnapshot& s) {
    using Unsigned = std::make_unsigned_t<Wide>;
    auto mul = [](Wide a, Wide b) { return Wide(Unsigned(a) * Unsigned(b)); };
    // Table values as exact factors (a negated one stays exact too).
    const Wide sinA = s.sinA, cosA = s.cosA, sinB = s.sinB, cosB = s.cosB;
    const Wide sinC = s.sinC, cosC = s.cosC;
    // Two factors: scale 512 × 512, back to 512 by >> 9 (rounds toward minus infinity).
    auto two = [&](Wide f, Wide g) { return low32(mul(f, g) >> 9); };
    // Three factors: f·g·h plus (p·q)·512, both scale 512³, back to 512 by >> 18.
    auto three = [&](Wide f, Wide g, Wide h, Wide p, Wide q) {
        return low32(Wide(Unsigned(mul(mul(f, g), h)) + Unsigned(mul(mul(p, q), 512))) >> 18);
    };
    return RotationMatrix{two(cosB, cosC),
                          two(cosB, sinC),
                          s.sinB,
                          three(-cosC, sinA, sinB, -sinC, cosA),
                          three(-sinA, sinB, sinC, cosA, cosC),
                          two(cosB, sinA),
                          three(-cosA, cosC, sinB, sinA, sinC),
                          three(-cosA, sinB, sinC, -cosC, sinA),
                          two(cosA, cosB)};
}

} // namespace

RotationMatrix buildRotationMatrix(const AngleSnapshot& s) {
    const uint32_t within = (uint32_t(s.sinA) + 1024u) | (uint32_t(s.cosA) + 1024u) |
                            (uint32_t(s.sinB) + 1024u) | (uint32_t(s.cosB) + 1024u) |
                            (uint32_t(s.sinC) + 1024u) | (uint32_t(s.cosC) + 1024u);
    return within < 2048u ? matrixIn<int32_t>(s) : matrixIn<int64_t>(s);
}

void projectVerticesPortable(PipelineState& state, ObjectMesh mesh) {
    const RotationMatrix& m = state.matrix;
    const int count = vertexCount(mesh) < maxVertices ? vertexCount(mesh) : maxVertices;
    int left = 32767, top = 32767, right = -32768, bottom = -32768;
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
        left = out.screenX < left ? out.screenX : left;
        right = out.screenX > right ? out.screenX : right;
        top = out.screenY < top ? out.screenY : top;
        bottom = out.screenY > bottom ? out.screenY : bottom;
    }
    state.frontSpan = ScreenBox{int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)};
}

#if defined(__i386__)
// One row of the matrix times a mesh vertex: the row's first entry at m on the stack, the
// vertex at v from ESI. The products and their sum wrap in 32 bits; then the arithmetic shift
// by 9.
#define COPPERSTAR_VIEW_ROW(m, v, sum, temp)                                                       \
    "mov " m "(%%esp), %%" sum "\n\t"                                                              \
    "imul " v "(%%esi), %%" sum "\n\t"                                                             \
    "mov " m "+4(%%esp), %%" temp "\n\t"                                                           \
    "imul " v "+4(%%esi), %%" temp "\n\t"                                                          \
    "add %%" temp ", %%" sum "\n\t"                                                                \
    "mov " m "+8(%%esp), %%" temp "\n\t"                                                           \
    "imul " v "+8(%%esi), %%" temp "\n\t"                                                          \
    "add %%" temp ", %%" sum "\n\t"                                                                \
    "sar $9, %%" sum "\n\t"
// A screen position in AX held against the span so far, its least end at low and its greatest
// at high on the stack.
#define COPPERSTAR_SPAN_END(low, high)                                                             \
    "cmp " low "(%%esp), %%ax\n\t"                                                                 \
    "jge 10f\n\t"                                                                                  \
    "mov %%ax, " low "(%%esp)\n"                                                                   \
    "10:\n\t"                                                                                      \
    "cmp " high "(%%esp), %%ax\n\t"                                                                \
    "jle 11f\n\t"                                                                                  \
    "mov %%ax, " high "(%%esp)\n"                                                                  \
    "11:\n\t"
// The mesh vertex at v from ESI into the view vertex at o from EDI, its flag at f from the
// flag of EBX: view z in ECX, then view x and y and their screen positions in EAX. At or
// behind the viewer, on to the label behind with view z stored and the flag set.
#define COPPERSTAR_PROJECT_VERTEX(v, o, f, behind)                                                 \
    COPPERSTAR_VIEW_ROW("24", v, "ecx", "eax")                                                     \
    "add $%c[offsetZ], %%ecx\n\t"                                                                  \
    "mov %%ecx, " o "+8(%%edi)\n\t"                                                                \
    "setle " f "(%%ebp,%%ebx)\n\t"                                                                 \
    "jle " behind "\n\t" COPPERSTAR_VIEW_ROW(                                                      \
        "0", v, "eax", "edx") "mov %%eax, " o "(%%edi)\n\t"                                        \
                              "imull 36(%%esp)\n\t" /* EDX:EAX: view x times the focal length */   \
                              "idiv %%ecx\n\t"                                                     \
                              "add $%c[centreX], %%eax\n\t"                                        \
                              "mov %%ax, " o "+12(%%edi)\n\t" /* its low 16 bits: the column */    \
        COPPERSTAR_SPAN_END("40", "44")                                                            \
            COPPERSTAR_VIEW_ROW("12", v, "eax", "edx") "mov %%eax, " o "+4(%%edi)\n\t"             \
                                                       "imull 36(%%esp)\n\t"                       \
                                                       "idiv %%ecx\n\t"                            \
                                                       "add $%c[centreY], %%eax\n\t"               \
                                                       "mov %%ax, " o                              \
                                                       "+14(%%edi)\n\t" /* the line */             \
        COPPERSTAR_SPAN_END("42", "46")
// The rest of a vertex at or behind the viewer: view x and y, no screen position.
#define COPPERSTAR_BEHIND_VERTEX(v, o)                                                             \
    "movl $0, " o "+12(%%edi)\n\t" COPPERSTAR_VIEW_ROW(                                            \
        "0", v, "eax", "edx") "mov %%eax, " o                                                      \
                              "(%%edi)\n\t" COPPERSTAR_VIEW_ROW(                                   \
                                  "12", v, "eax", "edx") "mov %%eax, " o "+4(%%edi)\n\t"
#endif

void projectVertices(PipelineState& state, ObjectMesh mesh) {
#if defined(__i386__)
    const RotationMatrix& m = state.matrix;
    const int count = vertexCount(mesh) < maxVertices ? vertexCount(mesh) : maxVertices;
    // The same walk in 32-bit x86 instructions (the DOS build), two vertices a turn (an odd
    // count enters at the second). The matrix, the focal length and the span found so far sit
    // on the stack; the mesh's vertex, the view vertex and the vertex's number (counting up
    // from −count to 0, its flag addressed from the end of the flags) in registers. A view x
    // or y is a 32-bit sum shifted right by 9, within ±2^22 (their offsets are 0), so its
    // product with the focal length lies within ±2^30, and so does the quotient by a view z of
    // at least 1: the 386's divide of that sign-extended product never traps, and truncates
    // toward zero as the rule does. A view z is the same within ±2^22 plus 350, so adding the
    // offset never overflows and the flags it leaves tell the vertices behind the viewer.
    static_assert(objectOffsetX == 0 && objectOffsetY == 0 && objectOffsetZ < (1 << 30));
    static_assert(sizeof(RotationMatrix) == 36 && sizeof(ViewVertex) == 16 &&
                  offsetof(ViewVertex, screenX) == 12 && offsetof(ViewVertex, screenY) == 14 &&
                  meshVertexBytes == 12);
    if (count == 0) {
        state.frontSpan = ScreenBox{32767, 32767, -32768, -32768};
        return;
    }
    uint32_t spanLeftTop = uint32_t(reinterpret_cast<uintptr_t>(state.behindViewer + count));
    uint32_t spanRightBottom = uint32_t(reinterpret_cast<uintptr_t>(&m));
    const uint8_t* vertex = mesh.bytes + 4;
    ViewVertex* out = state.viewVertices;
    int32_t index = -count;
    uint32_t odd = uint32_t(count) & 1;
    // clang-format off
    asm volatile(
        "push %%ebp\n\t"
        "mov %%eax, %%ebp\n\t"                   // the end of the flags
        "pushl $0x80008000\n\t"                  // 44(%%esp): right, 46(%%esp): bottom
        "pushl $0x7FFF7FFF\n\t"                  // 40(%%esp): left, 42(%%esp): top
        "pushl $%c[focal]\n\t"                   // 36(%%esp)
        "pushl 32(%%edx)\n\t"                    // 0(%%esp) to 32(%%esp): m00 to m22
        "pushl 28(%%edx)\n\t"
        "pushl 24(%%edx)\n\t"
        "pushl 20(%%edx)\n\t"
        "pushl 16(%%edx)\n\t"
        "pushl 12(%%edx)\n\t"
        "pushl 8(%%edx)\n\t"
        "pushl 4(%%edx)\n\t"
        "pushl (%%edx)\n\t"
        "jecxz 1f\n\t"
        "sub $12, %%esi\n\t"                     // an odd count: the first vertex second
        "sub $16, %%edi\n\t"
        "dec %%ebx\n\t"
        "jmp 2f\n"
        "1:\n\t"
        COPPERSTAR_PROJECT_VERTEX("0", "0", "0", "6f")
        "2:\n\t"
        COPPERSTAR_PROJECT_VERTEX("12", "16", "1", "7f")
        "3:\n\t"
        "add $24, %%esi\n\t"
        "add $32, %%edi\n\t"
        "add $2, %%ebx\n\t"
        "jnz 1b\n\t"
        "jmp 8f\n"
        "6:\n\t"
        COPPERSTAR_BEHIND_VERTEX("0", "0")
        "jmp 2b\n"
        "7:\n\t"
        COPPERSTAR_BEHIND_VERTEX("12", "16")
        "jmp 3b\n"
        "8:\n\t"
        "add $40, %%esp\n\t"
        "pop %%eax\n\t"                          // left and top
        "pop %%edx\n\t"                          // right and bottom
        "pop %%ebp"
        : "+a"(spanLeftTop), "+d"(spanRightBottom), "+S"(vertex), "+D"(out), "+b"(index),
          "+c"(odd)
        : [focal] "i"(focalLength), [centreX] "i"(projectionCentreX),
          [centreY] "i"(projectionCentreY), [offsetZ] "i"(objectOffsetZ)
        : "cc", "memory");
    // clang-format on
    state.frontSpan =
        ScreenBox{int16_t(uint16_t(spanLeftTop)), int16_t(uint16_t(spanLeftTop >> 16)),
                  int16_t(uint16_t(spanRightBottom)), int16_t(uint16_t(spanRightBottom >> 16))};
#undef COPPERSTAR_VIEW_ROW
#undef COPPERSTAR_SPAN_END
#undef COPPERSTAR_PROJECT_VERTEX
#undef COPPERSTAR_BEHIND_VERTEX
#else
    projectVerticesPortable(state, mesh);
#endif
}

} // namespace copperstar
