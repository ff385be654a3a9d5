// drawTriangle with arbitrary corners. The input is a sequence of faces of 25 bytes each: a
// mode byte, then three corners of screenX, screenY, envU, envV as little-endian 16-bit values.
// Mode bit 0 set: the screen positions are taken from the low byte only, as a signed byte
// scaled about the screen's middle (columns 160 + 3·b, rows 100 + 2·b), so that the fuzzer
// reaches faces on and around the screen cheaply; otherwise every 16-bit position is used as it
// stands. The faces are drawn one after another with one set of EdgeTables, so each face also
// meets the stale entries the earlier ones left.
//
// Checked after every face:
// - the guard bytes around the back buffer are untouched (writes beyond them, and any access
//   outside the EdgeTables and the step table, are reported by the address sanitizer);
// - when the corners lie less than 2^15 columns and rows apart (the range in which the 16-bit
//   edge differences do not wrap), every pixel written lies inside the face's bounding box,
//   clipped to the screen, on the lines from the top corner down to the line above the lowest
//   corner; a face with all three corners on one line writes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/blocks.h"
#include "data/frame_buffer.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"

namespace {

using namespace copperstar;

constexpr std::size_t guardBytes = 4096;
constexpr uint8_t guardValue = 0xA5;
// Not a colour of the environment map (whose texels are 0 to 31): a changed byte was written.
constexpr uint8_t untouchedValue = 0xEE;
constexpr std::size_t faceRecordBytes = 25;
constexpr std::size_t maxFacesPerInput = 16;

struct Harness {
    std::unique_ptr<uint8_t[]> guarded{new uint8_t[guardBytes + frameBufferBytes + guardBytes]};
    std::unique_ptr<int16_t[]> stepTable{new int16_t[stepTableEntries]};
    std::unique_ptr<EdgeTables> edges{new EdgeTables()};
    std::unique_ptr<uint8_t[]> blank{new uint8_t[frameBufferBytes]};

    Harness() {
        std::memset(guarded.get(), guardValue, guardBytes + frameBufferBytes + guardBytes);
        std::memset(blank.get(), untouchedValue, frameBufferBytes);
        buildStepTable(stepTable.get());
    }
    uint8_t* backBuffer() { return guarded.get() + guardBytes; }
};

Harness& harness() {
    static Harness h;
    return h;
}

[[noreturn]] void fail(const char* what, const DrawFace& face) {
    std::fprintf(stderr, "fuzz_triangle: %s; corners", what);
    for (const DrawCorner& c : face.corners)
        std::fprintf(stderr, " (%d, %d, u %d, v %d)", c.screenX, c.screenY, c.envU, c.envV);
    std::fprintf(stderr, "\n");
    std::abort();
}

int16_t readS16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

DrawFace decodeFace(const uint8_t* p) {
    const bool nearScreen = (p[0] & 1) != 0;
    DrawFace face{};
    for (int k = 0; k < 3; ++k) {
        const uint8_t* q = p + 1 + 8 * k;
        DrawCorner& c = face.corners[k];
        if (nearScreen) {
            c.screenX = int16_t(160 + 3 * int8_t(q[0]));
            c.screenY = int16_t(100 + 2 * int8_t(q[2]));
        } else {
            c.screenX = readS16(q);
            c.screenY = readS16(q + 2);
        }
        c.envU = readS16(q + 4);
        c.envV = readS16(q + 6);
    }
    return face;
}

bool guardsIntact(const uint8_t* guarded) {
    const uint8_t* after = guarded + guardBytes + frameBufferBytes;
    for (std::size_t i = 0; i < guardBytes; ++i)
        if (guarded[i] != guardValue || after[i] != guardValue)
            return false;
    return true;
}

// true when bytes [from, to) of the back buffer still hold untouchedValue.
bool untouched(const uint8_t* backBuffer, const uint8_t* blank, int from, int to) {
    return from >= to || std::memcmp(backBuffer + from, blank + from, std::size_t(to - from)) == 0;
}

void checkWrittenPixels(const DrawFace& face, const uint8_t* backBuffer, const uint8_t* blank) {
    int minX = face.corners[0].screenX, maxX = minX;
    int minY = face.corners[0].screenY, maxY = minY;
    for (const DrawCorner& c : face.corners) {
        minX = c.screenX < minX ? c.screenX : minX;
        maxX = c.screenX > maxX ? c.screenX : maxX;
        minY = c.screenY < minY ? c.screenY : minY;
        maxY = c.screenY > maxY ? c.screenY : maxY;
    }
    if (maxX - minX >= 32768 || maxY - minY >= 32768)
        return; // the edge differences wrap: only the guards hold
    // Lines minY to maxY - 1 (the lowest corner's line holds the end marks), columns minX to
    // maxX, clipped to the screen; everything else must be untouched.
    const int firstRow = minY < 0 ? 0 : (minY > screenHeight ? screenHeight : minY);
    const int endRow = maxY < firstRow ? firstRow : (maxY > screenHeight ? screenHeight : maxY);
    const int left = minX < 0 ? 0 : (minX > screenWidth ? screenWidth : minX);
    const int right = maxX < -1 ? 0 : (maxX >= screenWidth ? screenWidth : maxX + 1);
    bool clean = untouched(backBuffer, blank, 0, firstRow * screenWidth) &&
                 untouched(backBuffer, blank, endRow * screenWidth, int(frameBufferBytes));
    for (int y = firstRow; clean && y < endRow; ++y) {
        const int row = y * screenWidth;
        clean =
            untouched(backBuffer, blank, row, row + left) &&
            untouched(backBuffer, blank, row + (right > left ? right : left), row + screenWidth);
    }
    if (!clean)
        fail("a pixel outside the face's bounding box was written", face);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Harness& h = harness();
    const RasterTarget target{h.backBuffer(), h.stepTable.get(), environmentMapBlock.data()};
    std::size_t faces = size / faceRecordBytes;
    if (faces > maxFacesPerInput)
        faces = maxFacesPerInput;
    for (std::size_t f = 0; f < faces; ++f) {
        const DrawFace face = decodeFace(data + f * faceRecordBytes);
        std::memset(h.backBuffer(), untouchedValue, frameBufferBytes);
        drawTriangle(face, *h.edges, target);
        if (!guardsIntact(h.guarded.get()))
            fail("a guard byte around the back buffer changed", face);
        checkWrittenPixels(face, h.backBuffer(), h.blank.get());
    }
    return 0;
}
