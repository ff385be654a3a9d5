// drawTriangle of the 32-bit x86 build (its own instructions for the small faces: the test, the
// top corner, the sides with the rows in their x entries, the spans) against the plain steps of
// drawing a face in C++, built for 32-bit x86 and run on the host: random faces of the ring's
// size on the screen, faces across every border and line −201, wider and higher than the small
// faces' way takes, and faces with two or three corners on one line, drawn one after another
// over what the earlier ones left. The pixels must be the plain steps' pixels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "data/frame_buffer.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"
#include "support/plain_face.h"

using namespace copperstar;

int main() {
    std::vector<int16_t> steps(stepTableEntries);
    buildStepTable(steps.data());
    std::vector<uint8_t> map(65536);
    for (std::size_t a = 0; a < map.size(); ++a)
        map[a] = uint8_t((a >> 8) * 7 + (a & 0xFF) * 13);
    std::vector<uint8_t> frame(frameBufferBytes), expected(frameBufferBytes);
    auto edges = std::make_unique<EdgeTables>();
    auto reference = std::make_unique<EdgeTables>();
    const RasterTarget target{frame.data(), steps.data(), map.data()};
    const RasterTarget referenceTarget{expected.data(), steps.data(), map.data()};
    loadSpanSegments(target);

    struct Spread {
        int centreX, centreY, reach; // corners within reach of the centre
    };
    const Spread spreads[] = {
        {240, 100, 25},  // the ring's size, on the screen
        {240, 100, 64},  // up to 128 columns and lines: both sides of the small faces' limits
        {60, 100, 64},   // across column 127 and line 102, where a row offset passes 32,768
        {10, 190, 40},   // across the left border and the bottom
        {310, -190, 60}, // across the right border, the top and line −201
        {160, 100, 600}, // past the tables' lines
    };
    std::mt19937 random(37);
    int failures = 0;
    for (int n = 0; n < 30000 && failures < 10; ++n) {
        const Spread& s = spreads[n % 6];
        std::uniform_int_distribution<int> offset(-s.reach, s.reach);
        std::uniform_int_distribution<int> coordinate(-32768, 32767);
        DrawFace face{};
        for (DrawCorner& c : face.corners) {
            c.screenX = int16_t(std::clamp(s.centreX + offset(random), -32768, 32767));
            c.screenY = int16_t(std::clamp(s.centreY + offset(random), -32768, 32767));
            c.envU = int16_t(coordinate(random));
            c.envV = int16_t(coordinate(random));
        }
        if (n % 7 == 0) // two or three corners on one line
            face.corners[n % 3].screenY = face.corners[(n + 1) % 3].screenY;
        if (n % 11 == 0) // and on one column
            face.corners[n % 3].screenX = face.corners[(n + 2) % 3].screenX;
        // Only clockwise faces reach drawTriangle: turn the others round.
        const DrawCorner* c = face.corners;
        const int32_t cross = (c[0].screenX - c[1].screenX) * (c[2].screenY - c[1].screenY) -
                              (c[0].screenY - c[1].screenY) * (c[2].screenX - c[1].screenX);
        if (cross > 0)
            std::swap(face.corners[1], face.corners[2]);
        drawTriangle(face, *edges, target);
        drawByPlainSteps(face, *reference, referenceTarget);
        if (frame != expected) {
            std::printf("FAIL: face %d, (%d, %d) (%d, %d) (%d, %d), is not drawn as the plain "
                        "steps draw it\n",
                        n, c[0].screenX, c[0].screenY, c[1].screenX, c[1].screenY, c[2].screenX,
                        c[2].screenY);
            ++failures;
            frame = expected;
        }
    }
    if (failures == 0)
        std::printf("PASS\n");
    return failures == 0 ? 0 : 1;
}
