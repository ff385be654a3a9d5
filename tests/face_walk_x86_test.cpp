// The visible-face walk of the 32-bit x86 build (its own instructions for finding the faces
// turned to the viewer) against the rule in plain C++, built for 32-bit x86 and run on the
// host: random meshes with corners outside the mesh, corners at or behind the viewer, screen
// positions over the whole 16-bit range and at its ends (so that the edge differences and the
// cross wrap),
// more vertices than the pipeline holds, and more faces turned to the viewer than the pool
// holds.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "data/mesh.h"
#include "pipeline/pipeline.h"

using namespace copperstar;

namespace {

struct Case {
    int vertices;       // the mesh's vertex count (more than maxVertices: the first ones used)
    int faces;          // its face count
    int outsidePercent; // corners beyond the mesh's vertices
    int behindPercent;  // vertices at or behind the viewer
    int coordinateRange;
};

void put16(std::vector<uint8_t>& bytes, std::size_t at, unsigned value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// The faces turned to the viewer, in mesh order, at most as many as the pool holds.
std::vector<uint16_t> expectedKept(const PipelineState& state, ObjectMesh mesh) {
    const int vertices = vertexCount(mesh) < maxVertices ? vertexCount(mesh) : maxVertices;
    std::vector<uint16_t> kept;
    for (int j = 0; j < faceCount(mesh) && int(kept.size()) < maxVisibleFaces; ++j) {
        const MeshFace f = meshFace(mesh, std::size_t(j));
        const unsigned corners[3] = {f.corner0, f.corner1, f.corner2};
        bool usable = true;
        for (unsigned i : corners)
            usable = usable && i < unsigned(vertices) && state.behindViewer[i] == 0;
        if (!usable)
            continue;
        const ViewVertex& a = state.viewVertices[f.corner0];
        const ViewVertex& b = state.viewVertices[f.corner1];
        const ViewVertex& c = state.viewVertices[f.corner2];
        if (screenCross(a.screenX, a.screenY, b.screenX, b.screenY, c.screenX, c.screenY) < 0)
            kept.push_back(uint16_t(j));
    }
    return kept;
}

} // namespace

int main() {
    const Case cases[] = {
        {120, 256, 0, 0, 320},   // a mesh like the built-in one, all corners usable
        {120, 256, 10, 15, 320}, // corners outside the mesh and behind the viewer
        {300, 900, 2, 5, 65536}, // positions over the whole range: differences wrap
        {300, 900, 0, 0, 0},     // positions at the range's ends: the cross wraps too
        {700, 400, 5, 5, 640},   // more vertices than the pipeline holds
        {50, 2000, 0, 0, 200},   // more faces turned to the viewer than the pool holds
        {60, 1, 0, 0, 320},      // a single face
        {60, 0, 0, 0, 320},      // no face
    };
    std::mt19937 random(37);
    auto state = std::make_unique<PipelineState>();
    int failures = 0;
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> bytes(4 + 24 * std::size_t(c.vertices) +
                                       meshFaceBytes * std::size_t(c.faces));
            put16(bytes, 0, unsigned(c.vertices));
            put16(bytes, 2, unsigned(c.faces));
            for (std::size_t at = 4; at < 4 + 24 * std::size_t(c.vertices); ++at)
                bytes[at] = uint8_t(random() & 0x3F); // small normals
            for (int j = 0; j < c.faces; ++j) {
                const std::size_t at = 4 + 24 * std::size_t(c.vertices) + meshFaceBytes * j;
                put16(bytes, at, 4);
                put16(bytes, at + 2, unsigned(j));
                for (int k = 0; k < 3; ++k) {
                    const bool outside = int(random() % 100) < c.outsidePercent;
                    // Outside: often the first number past the mesh's vertices.
                    const unsigned first = unsigned(c.vertices);
                    const unsigned i = !outside       ? unsigned(random() % first)
                                       : random() % 2 ? first
                                                      : first + random() % 65536u;
                    put16(bytes, at + 6 + 2 * std::size_t(k), i > 65535 ? 65535 : i);
                }
            }
            const ObjectMesh mesh{bytes.data()};
            beginFrame(*state);
            for (int i = 0; i < maxVertices; ++i) {
                ViewVertex& v = state->viewVertices[i];
                v.viewZ = int32_t(random() % 4096);
                auto coordinate = [&] {
                    static const int16_t ends[] = {-32768, -32767, -16384, 16383, 32766, 32767};
                    if (c.coordinateRange == 0)
                        return ends[random() % 6];
                    return int16_t(int(random() % unsigned(c.coordinateRange)) -
                                   (c.coordinateRange > 640 ? 32768 : 0));
                };
                v.screenX = coordinate();
                v.screenY = coordinate();
                state->behindViewer[i] = int(random() % 100) < c.behindPercent ? 1 : 0;
            }
            const std::vector<uint16_t> expected = expectedKept(*state, mesh);
            collectVisibleFaces(*state, mesh);
            bool same = state->visibleCount == expected.size();
            for (std::size_t n = 0; same && n < expected.size(); ++n)
                same = state->keptFaces[n] == expected[n] &&
                       state->drawFaces[n].faceNumber == expected[n];
            if (!same) {
                std::printf("faces %d, vertices %d, round %d: %u faces filed, %zu expected\n",
                            c.faces, c.vertices, round, unsigned(state->visibleCount),
                            expected.size());
                ++failures;
            }
            // The buckets empty again for the next round.
            drawInDepthOrder(*state, [](const DrawFace&) {});
        }
    }
    std::printf("%d passed, %d failed\n", int(sizeof cases / sizeof cases[0]) * 20 - failures,
                failures);
    return failures == 0 ? 0 : 1;
}
