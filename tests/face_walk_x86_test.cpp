// The visible-face walk of the 32-bit x86 build (its own instructions for finding the faces
// turned to the viewer, building their records and filing them) against the rule in plain C++,
// built for 32-bit x86 and run on the host. Random meshes with corners outside the mesh,
// corners at or behind the viewer, screen positions over the whole 16-bit range and at its ends
// (so that the edge differences and the cross wrap), more vertices than the pipeline holds and
// more faces turned to the viewer than the pool holds; and, with wild values, any divisor
// (0 among them), depths whose sum wraps and falls outside the buckets, normals and matrices at
// the ends of the 32-bit range, and a pool partly or wholly used before the walk.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "data/mesh.h"
#include "pipeline/depth_filing.h"
#include "pipeline/pipeline.h"

using namespace copperstar;

namespace {

struct Case {
    int vertices;       // the mesh's vertex count (more than maxVertices: the first ones used)
    int faces;          // its face count
    int outsidePercent; // corners beyond the mesh's vertices
    int behindPercent;  // vertices at or behind the viewer
    int coordinateRange;
    bool wild;    // any divisor, depth, normal and matrix value
    int poolUsed; // nodes taken before the walk (and about as many records); -1: a new frame
};

void put16(std::vector<uint8_t>& bytes, std::size_t at, unsigned value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// The rule: the faces turned to the viewer in mesh order, at most as many as the pool holds,
// each one's record built and filed at once until the pool is full.
void collectByRule(PipelineState& state, ObjectMesh mesh) {
    const int vertices = vertexCount(mesh) < maxVertices ? vertexCount(mesh) : maxVertices;
    for (int i = 0; i < vertices; ++i)
        state.envCoordCache[i].rotatedNormalX = envCoordNotComputed;
    auto poolFull = [&state] {
        return state.nodesUsed >= maxVisibleFaces || state.visibleCount >= maxVisibleFaces;
    };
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
    for (uint16_t j : kept) {
        if (poolFull())
            return;
        const MeshFace f = meshFace(mesh, j);
        DrawFace& face = state.drawFaces[state.visibleCount];
        face.depthDivisor = uint16_t(f.countPlusOne - 1);
        face.faceNumber = f.faceNumber;
        const unsigned corners[3] = {f.corner0, f.corner1, f.corner2};
        uint32_t depthSum = 0;
        for (int k = 0; k < 3; ++k) {
            const ViewVertex& v = state.viewVertices[corners[k]];
            EnvCoordCacheEntry& cached = state.envCoordCache[corners[k]];
            if (cached.rotatedNormalX == envCoordNotComputed)
                cached = rotateNormal(state.matrix, meshNormal(mesh, corners[k]));
            face.corners[k] = {v.screenX, v.screenY, Coord88(uint16_t(cached.rotatedNormalX)),
                               Coord88(uint16_t(cached.rotatedNormalY))};
            depthSum += uint32_t(v.viewZ);
        }
        fileFaceWithFreeNode(state, face, int32_t(depthSum));
    }
}

// What the walk leaves behind, but for the list of kept faces (the rule's own working store).
const char* firstDifference(const PipelineState& a, const PipelineState& b) {
    if (a.nodesUsed != b.nodesUsed || a.visibleCount != b.visibleCount)
        return "the counts";
    if (a.farthestBucket != b.farthestBucket)
        return "the farthest bucket";
    if (std::memcmp(a.drawFaces, b.drawFaces, sizeof a.drawFaces) != 0)
        return "the records";
    if (std::memcmp(a.envCoordCache, b.envCoordCache, sizeof a.envCoordCache) != 0)
        return "the cache";
    if (std::memcmp(a.depthBuckets, b.depthBuckets, sizeof a.depthBuckets) != 0)
        return "the buckets";
    // A node filed points at its own state's record: the same place among the records. A node
    // not filed keeps what both states had.
    auto place = [](const PipelineState& s, int n) {
        return uintptr_t(s.nodePool[n].face) - uintptr_t(s.drawFaces);
    };
    for (int n = 0; n < maxVisibleFaces; ++n)
        if ((a.nodePool[n].face != b.nodePool[n].face && place(a, n) != place(b, n)) ||
            a.nodePool[n].next != b.nodePool[n].next)
            return "the nodes";
    return nullptr;
}

} // namespace

int main() {
    const Case cases[] = {
        {120, 256, 0, 0, 320, false, -1},   // a mesh like the built-in one, all corners usable
        {120, 256, 10, 15, 320, false, -1}, // corners outside the mesh and behind the viewer
        {300, 900, 2, 5, 65536, false, -1}, // positions over the whole range: differences wrap
        {300, 900, 0, 0, 0, false, -1},     // positions at the range's ends: the cross wraps too
        {700, 402, 5, 5, 640, false, -1},   // more vertices than the pipeline holds
        {50, 2000, 0, 0, 200, false, -1},   // more faces turned to the viewer than the pool holds
        {60, 1, 0, 0, 320, false, -1},      // a single face
        {60, 0, 0, 0, 320, false, -1},      // no face
        {120, 255, 5, 5, 320, true, -1},    // wild values in a new frame, an odd face count
        {300, 900, 0, 0, 320, true, 100},   // wild values, a pool used in part
        {300, 901, 0, 0, 320, true, 660},   // the pool full after a few faces
        {120, 256, 0, 0, 320, false, 699},  // room for one face
        {120, 256, 0, 0, 320, false, 700},  // no room at all
    };
    std::mt19937 random(37);
    auto word = [&random] {
        // Often one of the 32-bit range's ends or a small value, otherwise anything.
        static const uint32_t ends[] = {0x80000000u, 0x80000001u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0, 1};
        return random() % 3 == 0 ? ends[random() % 6] : uint32_t(random());
    };
    auto before = std::make_unique<PipelineState>();
    auto walked = std::make_unique<PipelineState>();
    auto rule = std::make_unique<PipelineState>();
    int failures = 0;
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> bytes(4 + 24 * std::size_t(c.vertices) +
                                       meshFaceBytes * std::size_t(c.faces));
            put16(bytes, 0, unsigned(c.vertices));
            put16(bytes, 2, unsigned(c.faces));
            // Positions and normals; small ones look like corner numbers, so that a record
            // read from before the first would be taken for a face.
            for (std::size_t at = 4; at < 4 + 24 * std::size_t(c.vertices); at += 4)
                put32(bytes, at, c.wild ? word() : random() % 64);
            for (int j = 0; j < c.faces; ++j) {
                const std::size_t at = 4 + 24 * std::size_t(c.vertices) + meshFaceBytes * j;
                // countPlusOne: 4 (divided by 3) in the built-in object; wild: 0 (65,535),
                // 1 (divided as if by 1), 2 and any other.
                static const unsigned counts[] = {0, 1, 2, 4, 4};
                put16(bytes, at, !c.wild ? 4 : random() % 2 ? counts[random() % 5] : random());
                put16(bytes, at + 2, unsigned(random()));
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
            PipelineState& s = *before;
            beginFrame(s);
            if (c.poolUsed >= 0) {
                // Nodes and records taken in either order, buckets holding faces already.
                const int other = c.poolUsed < 8 ? 0 : c.poolUsed - int(random() % 8);
                const bool nodesAhead = random() % 2;
                s.nodesUsed = uint16_t(nodesAhead ? c.poolUsed : other);
                s.visibleCount = uint16_t(nodesAhead ? other : c.poolUsed);
                s.farthestBucket = uint16_t(random() % depthBucketCount);
            }
            for (DepthBucket& bucket : s.depthBuckets)
                bucket = c.poolUsed < 0 || random() % 4
                             ? DepthBucket{}
                             : DepthBucket{uint16_t(1 + random() % 5), uint16_t(random() % 700),
                                           uint16_t(random() % 700)};
            for (EnvCoordCacheEntry& entry : s.envCoordCache)
                entry = {int32_t(random()), int32_t(random())};
            s.matrix = c.wild ? RotationMatrix{int32_t(word()), int32_t(word()), int32_t(word()),
                                               int32_t(word()), int32_t(word()), int32_t(word()),
                                               int32_t(word()), int32_t(word()), int32_t(word())}
                              : buildRotationMatrix(snapshotFromAngles(
                                    uint16_t(random()), uint16_t(random()), uint16_t(random())));
            for (int i = 0; i < maxVertices; ++i) {
                ViewVertex& v = s.viewVertices[i];
                v.viewZ = c.wild ? int32_t(word()) : int32_t(random() % 4096);
                auto coordinate = [&] {
                    static const int16_t ends[] = {-32768, -32767, -16384, 16383, 32766, 32767};
                    if (c.coordinateRange == 0)
                        return ends[random() % 6];
                    return int16_t(int(random() % unsigned(c.coordinateRange)) -
                                   (c.coordinateRange > 640 ? 32768 : 0));
                };
                v.screenX = coordinate();
                v.screenY = coordinate();
                s.behindViewer[i] = int(random() % 100) < c.behindPercent ? 1 : 0;
            }
            *walked = s;
            *rule = s;
            collectVisibleFaces(*walked, mesh);
            collectByRule(*rule, mesh);
            if (const char* what = firstDifference(*walked, *rule)) {
                std::printf("faces %d, vertices %d, pool used %d, round %d: %s differ "
                            "(%u faces filed, %u by the rule)\n",
                            c.faces, c.vertices, c.poolUsed, round, what,
                            unsigned(walked->visibleCount), unsigned(rule->visibleCount));
                ++failures;
            }
        }
    }
    std::printf("%d passed, %d failed\n", int(sizeof cases / sizeof cases[0]) * 20 - failures,
                failures);
    return failures == 0 ? 0 : 1;
}
