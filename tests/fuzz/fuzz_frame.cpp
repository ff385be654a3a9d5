// The whole renderFrame with an arbitrary mesh. Input layout:
//   bytes 0-5  angleA, angleB, angleC (little-endian 16-bit, taken mod 512)
//   byte 6     mode: 0 raw, 1 compact, 2 compact with the faces repeated (taken mod 3)
// Raw: the rest of the input is the mesh block itself, read in place (so a read past its end
// is seen by the address sanitizer).
// Compact: a short description from which the block is built:
//   coordinate shift (byte, mod 17), normal shift (byte, mod 17), vertexCount − 1 (16-bit,
//   mod 600), faceCount − 1 (byte), repeat (byte; mode 2 only: the face list is laid down
//   1 + 4·repeat times, up to 2,048 faces), then per vertex x, y, z and per vertex nx, ny, nz
//   (signed 16-bit, shifted left by their shift, wrapping in 32 bits), then per face corner0,
//   corner1, corner2 (16-bit, mod vertexCount) and countPlusOne − 2 (byte). Bytes past the end
//   of the input read as 0.
// Only the meshes renderFrame can draw are drawn (the compact ones always are; a raw block must
// hold its counts and every record they promise, 1 to 600 vertices, at least one face, every
// corner below vertexCount and every countPlusOne at least 2), into a back buffer between
// guard bytes.
//
// Checked after every frame: the guard bytes are untouched; every depth bucket is empty again
// and no more faces were filed than the node pool holds; run once more without drawing, the
// depth-order walk hands out every filed face exactly once. Every 32nd input the built-in object
// is drawn again at one of a few timer states and must give the very frame it gave before the
// first input, so that no mesh leaves anything behind that changes later frames.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/frame_buffer.h"
#include "data/mesh.h"
#include "frame/program.h"
#include "machine/headless.h"
#include "pipeline/pipeline.h"

namespace {

using namespace copperstar;

constexpr std::size_t guardBytes = 4096;
constexpr uint8_t guardValue = 0xA5;
constexpr std::size_t headerBytes = 7;
constexpr uint32_t referenceTicks[] = {0, 100, 301, 511};
constexpr unsigned referenceCount = sizeof referenceTicks / sizeof referenceTicks[0];
constexpr unsigned referenceEvery = 32;
constexpr uint32_t maxFaces = 2048; // enough to overfill a bucket and the node pool

struct Harness {
    std::unique_ptr<HeadlessRun> run = startHeadless();
    std::unique_ptr<uint8_t[]> guarded{new uint8_t[guardBytes + frameBufferBytes + guardBytes]};
    std::unique_ptr<uint8_t[]> references{new uint8_t[referenceCount * frameBufferBytes]};
    unsigned inputs = 0;

    Harness() {
        if (run == nullptr) {
            std::fprintf(stderr, "fuzz_frame: the headless program could not start\n");
            std::abort();
        }
        std::memset(guarded.get(), guardValue, guardBytes + frameBufferBytes + guardBytes);
        for (unsigned r = 0; r < referenceCount; ++r) {
            drawBuiltIn(referenceTicks[r]);
            std::memcpy(references.get() + r * frameBufferBytes, backBuffer(), frameBufferBytes);
        }
    }

    uint8_t* backBuffer() { return guarded.get() + guardBytes; }

    void render(ObjectMesh mesh, uint16_t a, uint16_t b, uint16_t c) {
        ProgramState& state = run->state;
        state.animation.angleA = a;
        state.animation.angleB = b;
        state.animation.angleC = c;
        std::memcpy(backBuffer(), state.backgroundBuffer, frameBufferBytes);
        renderFrame(state, mesh, backBuffer());
    }

    // The timer state after tick timer ticks.
    void drawBuiltIn(uint32_t tick) {
        render(builtInMesh(), uint16_t(tick % 512), uint16_t(2 * tick % 512), 0);
    }
};

Harness& harness() {
    static Harness h;
    return h;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_frame: %s\n", what);
    std::abort();
}

// Whether bytes[0, size) hold a mesh renderFrame can draw (see the top of this file).
bool drawable(const uint8_t* bytes, std::size_t size) {
    if (size < 4)
        return false;
    const ObjectMesh mesh{bytes};
    const unsigned vertices = vertexCount(mesh);
    const unsigned faces = faceCount(mesh);
    if (vertices < 1 || vertices > unsigned(maxVertices) || faces < 1 ||
        size < meshBlockBytes(mesh))
        return false;
    for (unsigned j = 0; j < faces; ++j) {
        const MeshFace face = meshFace(mesh, j);
        if (face.countPlusOne < 2 || face.corner0 >= vertices || face.corner1 >= vertices ||
            face.corner2 >= vertices)
            return false;
    }
    return true;
}

struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() {
        const uint16_t low = u8();
        return uint16_t(low | (u8() << 8));
    }
    int16_t s16() { return int16_t(u16()); }
};

void putU16(uint8_t*& out, uint16_t v) {
    *out++ = uint8_t(v);
    *out++ = uint8_t(v >> 8);
}

void putS32(uint8_t*& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        *out++ = uint8_t(v >> shift);
}

struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size = 0;
};

// The compact description to a mesh block of exactly the bytes its counts need.
Block buildCompact(Reader& in, bool repeat) {
    const unsigned coordShift = in.u8() % 17;
    const unsigned normalShift = in.u8() % 17;
    const uint32_t vertices = 1 + in.u16() % 600;
    const uint32_t listed = 1 + in.u8();
    const uint32_t copies = repeat ? 1 + 4 * uint32_t(in.u8()) : 1;
    const uint32_t faces = listed * copies < maxFaces ? listed * copies : maxFaces;

    Block block;
    block.size = 4 + (meshVertexBytes + meshNormalBytes) * vertices + meshFaceBytes * faces;
    block.bytes.reset(new uint8_t[block.size]);
    uint8_t* out = block.bytes.get();
    putU16(out, uint16_t(vertices));
    putU16(out, uint16_t(faces));
    for (unsigned shift : {coordShift, normalShift})
        for (uint32_t i = 0; i < 3 * vertices; ++i)
            putS32(out, uint32_t(int32_t(in.s16())) << shift);
    uint8_t* const firstFace = out;
    for (uint32_t j = 0; j < listed && j < faces; ++j) {
        const uint16_t c0 = uint16_t(in.u16() % vertices);
        const uint16_t c1 = uint16_t(in.u16() % vertices);
        const uint16_t c2 = uint16_t(in.u16() % vertices);
        const uint16_t countPlusOne = uint16_t(2 + in.u8());
        for (uint16_t word : {countPlusOne, uint16_t(j + 1), uint16_t(0), c0, c1, c2, uint16_t(0)})
            putU16(out, word);
    }
    // Further copies of the listed faces, each with its own faceNumber.
    for (uint32_t j = listed; j < faces; ++j) {
        std::memcpy(out, firstFace + meshFaceBytes * (j % listed), meshFaceBytes);
        out[2] = uint8_t(j + 1);
        out[3] = uint8_t((j + 1) >> 8);
        out += meshFaceBytes;
    }
    return block;
}

void checkAfterFrame(Harness& h) {
    const uint8_t* guarded = h.guarded.get();
    const uint8_t* after = guarded + guardBytes + frameBufferBytes;
    for (std::size_t i = 0; i < guardBytes; ++i)
        if (guarded[i] != guardValue || after[i] != guardValue)
            fail("a guard byte around the back buffer changed");
    const PipelineState& pipeline = h.run->state.pipeline;
    for (const DepthBucket& bucket : pipeline.depthBuckets)
        if (bucket.count != 0)
            fail("a depth bucket is not empty after the frame");
    if (pipeline.nodesUsed > maxVisibleFaces || pipeline.visibleCount > maxVisibleFaces)
        fail("more faces filed than the node pool holds");
}

// The pipeline's steps of the same frame once more, without drawing: every filed face must be
// handed out exactly once by the depth-order walk, and every bucket left empty.
void checkDrawingWalk(Harness& h, ObjectMesh mesh, uint16_t a, uint16_t b, uint16_t c) {
    PipelineState& pipeline = h.run->state.pipeline;
    beginFrame(pipeline);
    pipeline.matrix = buildRotationMatrix(snapshotFromAngles(a, b, c));
    projectVertices(pipeline, mesh);
    collectVisibleFaces(pipeline, mesh);
    bool handedOut[maxDrawFaces] = {};
    unsigned drawn = 0;
    drawInDepthOrder(pipeline, [&](const DrawFace& face) {
        const std::ptrdiff_t slot = &face - pipeline.drawFaces;
        if (slot < 0 || slot >= pipeline.visibleCount || handedOut[slot])
            fail("the depth-order walk handed out a face that was not filed once");
        handedOut[slot] = true;
        ++drawn;
    });
    if (drawn != pipeline.visibleCount)
        fail("the depth-order walk did not hand out every filed face");
    checkAfterFrame(h);
}

void checkBuiltInFrame(Harness& h) {
    const unsigned r = (h.inputs / referenceEvery) % referenceCount;
    h.drawBuiltIn(referenceTicks[r]);
    checkAfterFrame(h);
    if (std::memcmp(h.backBuffer(), h.references.get() + r * frameBufferBytes, frameBufferBytes) !=
        0)
        fail("the built-in object's frame changed after an arbitrary mesh");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Harness& h = harness();
    if (++h.inputs % referenceEvery == 0)
        checkBuiltInFrame(h);
    if (size < headerBytes)
        return 0;

    Reader in{data, size};
    const uint16_t angleA = in.u16() % 512;
    const uint16_t angleB = in.u16() % 512;
    const uint16_t angleC = in.u16() % 512;
    const unsigned mode = in.u8() % 3;

    Block built;
    const uint8_t* bytes = data + headerBytes;
    std::size_t blockSize = size - headerBytes;
    if (mode != 0) {
        built = buildCompact(in, mode == 2);
        bytes = built.bytes.get();
        blockSize = built.size;
    }

    if (!drawable(bytes, blockSize)) {
        if (mode != 0)
            fail("a compact mesh that cannot be drawn");
        return 0;
    }
    h.render(ObjectMesh{bytes}, angleA, angleB, angleC);
    checkAfterFrame(h);
    checkDrawingWalk(h, ObjectMesh{bytes}, angleA, angleB, angleC);
    return 0;
}
