// The object pipeline: rotation matrix, vertex transform and projection, back-face culling,
// environment coordinates, depth buckets and the back-to-front drawing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "data/mesh.h"
#include "pipeline/depth_filing.h"
#include "pipeline/pipeline.h"

namespace copperstar {
namespace {

// Checks the pipeline with exact expected integers, so a change in rounding, wrapping or order
// shows up as a different number. Small meshes are written as byte blocks and pass through matrix,
// projection, culling and the drawing walk, either stage by stage or through one frame helper. The
// stages communicate through one PipelineState: view vertices, the normal cache, recorded faces
// and bucket counts. The walk leaves the counts at zero, so they have to be read before it, while
// the other results are read after it. The last tests sweep the built-in mesh over a full
// animation cycle and check which blocks the validator accepts or refuses.
struct TestFace {
    uint16_t corner0, corner1, corner2;
    // Holds the corner count plus one, so the default 4 stands for a triangle and comes out of the
    // face walk as depth divisor 3. The validator refuses 1 and 0 and accepts 2.
    uint16_t countPlusOne = 4;
};

// Low byte first, so 0x1234 is written as 0x34, 0x12.
void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putS32(std::vector<uint8_t>& out, int32_t v) {
    // The cast to unsigned makes the shift work on the two's complement bits, so −2 is written as
    // FE FF FF FF, low byte first.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(uint32_t(v) >> shift));
}

// A mesh block laid out like the built-in one; faceNumber is the 1-based position.
std::vector<uint8_t> makeMesh(const std::vector<MeshVertex>& vertices,
                              const std::vector<MeshNormal>& normals,
                              const std::vector<TestFace>& faces) {
    // The block is a 4-byte header, 12 bytes for a vertex, 12 for a normal and 14 for a face.
    // Three vertices and one face take 4 + 36 + 36 + 14 = 90 bytes. An ObjectMesh made from data()
    // points into this vector, so the caller has to keep the vector alive while the mesh is in
    // use.
    std::vector<uint8_t> out;
    putU16(out, uint16_t(vertices.size()));
    putU16(out, uint16_t(faces.size()));
    for (const MeshVertex& v : vertices) {
        putS32(out, v.x);
        putS32(out, v.y);
        putS32(out, v.z);
    }
    // There has to be one normal for each vertex, because the faces start right after the normals.
    // A caller may pass a shorter list: the rest are filled with (0, 0, 32000), which lies along
    // the line of sight at angles 0 and gives environment coordinates 0, 0. Surplus normals are
    // ignored.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const MeshNormal n = i < normals.size() ? normals[i] : MeshNormal{0, 0, 32000};
        putS32(out, n.nx);
        putS32(out, n.ny);
        putS32(out, n.nz);
    }
    for (std::size_t j = 0; j < faces.size(); ++j) {
        const TestFace& f = faces[j];
        // Seven words in file order: countPlusOne, the face number, a reserved word, the three
        // corners and a second reserved word. The uint16_t casts are needed because a braced list
        // in a range-for must have a single element type.
        for (uint16_t word : {f.countPlusOne, uint16_t(j + 1), uint16_t(0), f.corner0, f.corner1,
                              f.corner2, uint16_t(1)})
            putU16(out, word);
    }
    return out;
}

// Sines 0 and cosines 511: the matrix of angles 0, 510 on the diagonal.
constexpr AngleSnapshot anglesZero{0, 511, 0, 511, 0, 511};

bool allCountsZero(const PipelineState& state) {
    return std::all_of(std::begin(state.depthBuckets), std::end(state.depthBuckets),
                       [](const DepthBucket& b) { return b.count == 0; });
}

// Not a plain query: the walk brings the bucket counts back to zero. Anything that wants to look
// at the counts of a frame has to do so before calling this.
std::vector<uint16_t> drawnFaceNumbers(PipelineState& state) {
    std::vector<uint16_t> drawn;
    drawInDepthOrder(state, [&](const DrawFace& face) { drawn.push_back(face.faceNumber); });
    return drawn;
}

// A frame from the given snapshot: empty the pool, build the matrix, project, collect and file
// the faces, then the drawing walk; returns the faceNumbers in drawing order.
std::vector<uint16_t> runFrame(PipelineState& state, ObjectMesh mesh, const AngleSnapshot& angles) {
    // Each step reads what an earlier one left in the state: projection needs the matrix, the
    // back-face test needs the projected screen coordinates, and the walk needs the filed faces.
    // Afterwards viewVertices, envCoordCache, drawFaces and visibleCount can still be inspected,
    // but the bucket counts are already zero.
    beginFrame(state);
    state.matrix = buildRotationMatrix(angles);
    projectVertices(state, mesh);
    collectVisibleFaces(state, mesh);
    return drawnFaceNumbers(state);
}

// Keeps the state, with its bucket table, off the test's stack and gives each caller a fresh one.
// Reusing one state for several frames is a deliberate step in the tests that look for stale data.
std::unique_ptr<PipelineState> newState() {
    return std::make_unique<PipelineState>();
}

// ---------------------------------------------------------------------------------------------
// Rotation matrix

TEST(RotationMatrixTest, EntriesRoundAsTheTableValuesDemand) {
    struct Case {
        const char* name;
        AngleSnapshot angles;
        RotationMatrix expected;
    };
    // The second case shows the rounding on both signs. The sine 6 times 511 is 3066, and 3066 >>
    // 9 is 5, as in m12, while −3066 >> 9 is −6, as in m21. A division that truncates would give
    // −5 there.
    const Case cases[] = {
        // (511 × 511) >> 9 and (511 × 511 × 512) >> 18 are both 510, not 512.
        {"angles 0", anglesZero, {510, 0, 0, 0, 510, 0, 0, 0, 510}},
        // angleA 1, angleB 2, angleC 0: m10 is −1, not 0, because the shift rounds down.
        {"angles 1, 2, 0", {6, 511, 12, 511, 0, 511}, {510, 0, 12, -1, 510, 5, -12, -6, 510}},
    };
    for (const Case& c : cases) {
        const RotationMatrix m = buildRotationMatrix(c.angles);
        const RotationMatrix& e = c.expected;
        // Comparing vectors instead of nine single entries makes a failure print both whole
        // matrices, with the case name after them.
        EXPECT_EQ(
            (std::vector<int32_t>{m.m00, m.m01, m.m02, m.m10, m.m11, m.m12, m.m20, m.m21, m.m22}),
            (std::vector<int32_t>{e.m00, e.m01, e.m02, e.m10, e.m11, e.m12, e.m20, e.m21, e.m22}))
            << c.name;
    }
}

TEST(RotationMatrixTest, SnapshotReadsSineAndCosineOfEachAngle) {
    const AngleSnapshot s = snapshotFromAngles(1, 2, 0);
    EXPECT_EQ((std::vector<int32_t>{s.sinA, s.cosA, s.sinB, s.cosB, s.sinC, s.cosC}),
              (std::vector<int32_t>{6, 511, 12, 511, 0, 511}));
    // A full turn is 512 steps, so 128, 384 and 256 are a quarter, three quarters and half a turn.
    // They give the extremes 511 and −511 and the zeros between them, which would expose a swapped
    // sine and cosine or a wrong sign.
    const AngleSnapshot t = snapshotFromAngles(128, 384, 256);
    EXPECT_EQ((std::vector<int32_t>{t.sinA, t.cosA, t.sinB, t.cosB, t.sinC, t.cosC}),
              (std::vector<int32_t>{511, 0, -511, 0, 0, -511}));
}

// ---------------------------------------------------------------------------------------------
// Vertex transform and projection

TEST(ProjectionTest, ShiftRoundsDownAndDivisionTruncates) {
    struct Case {
        MeshVertex vertex;
        ViewVertex expected;
    };
    // Two roundings meet here. For x 95 the rotation gives (95 × 510) >> 9 = 94, and the
    // projection gives 94 × 256 / 350 = 68 after truncation, hence 240 + 68 = 308. The rotation
    // rounds down, so z −1 becomes −1 and depth 349, while the projection truncates toward zero.
    // Replacing either kind of rounding by the other moves the negative cases.
    const Case cases[] = {
        {{95, 0, 0}, {94, 0, 350, 308, 100}},    // 240 + 68
        {{-95, 0, 0}, {-95, 0, 350, 171, 100}},  // (−95 × 510) >> 9 is −95; 240 − 69
        {{-1, -1, -1}, {-1, -1, 349, 240, 100}}, // −256 / 349 truncates to 0
        {{0, 95, 0}, {0, 94, 350, 240, 168}},
    };
    std::vector<MeshVertex> vertices;
    for (const Case& c : cases)
        vertices.push_back(c.vertex);
    const std::vector<uint8_t> block = makeMesh(vertices, {}, {{0, 1, 2}});
    auto state = newState();
    // Only the matrix is needed before projecting. No faces are filed here, so there is no
    // beginFrame and no drawing walk.
    state->matrix = buildRotationMatrix(anglesZero);
    projectVertices(*state, ObjectMesh{block.data()});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ViewVertex& v = state->viewVertices[i];
        const ViewVertex& e = cases[i].expected;
        EXPECT_EQ((std::vector<int32_t>{v.viewX, v.viewY, v.viewZ, v.screenX, v.screenY}),
                  (std::vector<int32_t>{e.viewX, e.viewY, e.viewZ, e.screenX, e.screenY}))
            << "vertex " << i;
        EXPECT_EQ(state->behindViewer[i], 0) << "vertex " << i;
    }
}

TEST(ProjectionTest, QuotientIsTheExactDivisionOverTheWholeRange) {
    // Both sides of the largest dividend that fits in 32 bits, the ends of the range and the
    // ±2^22 that view x and y reach, against the exact 64-bit quotient.
    constexpr int32_t limit = INT32_MAX / focalLength;
    // With a focal length of 256 the limit is 8,388,607: times 256 that is 2,147,483,392 and fits,
    // while one more gives 2^31, just past INT32_MAX.
    const int32_t values[] = {
        INT32_MIN, INT32_MIN + 1, -limit - 1,    -limit,    -limit + 1, -(1 << 22), -257,     -1, 0,
        1,         255,           (1 << 22) - 1, limit - 1, limit,      limit + 1,  INT32_MAX};
    const int32_t depths[] = {1, 2, 3, 255, 256, 257, 349, 444, 65535, 65536, limit, INT32_MAX};
    // The widening comes before the multiplication, otherwise the reference itself would overflow.
    // The extreme pair INT32_MIN and depth 1 gives −2^39, so projectionQuotient has to return more
    // than 32 bits to match.
    auto exact = [](int32_t v, int32_t z) { return int64_t(v) * focalLength / z; };
    for (int32_t v : values)
        for (int32_t z : depths)
            ASSERT_EQ(projectionQuotient(v, z), exact(v, z)) << v << " / " << z;
    // The fixed seed gives the same sequence on each run, so a failing pair can be reproduced. The
    // generator relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 200000; ++i) {
        // The random right shift of a signed value spreads the samples over small and large
        // magnitudes of both signs, instead of leaving nearly all of them close to the ends of the
        // range.
        const int32_t v = int32_t(next()) >> (next() % 32);
        // The shift by at least 1 clears the top bit, so the cast cannot give a negative number.
        // The remainder is then 0 to INT32_MAX − 1, and adding 1 gives a depth from 1 to
        // INT32_MAX, with no zero divisor and no overflow.
        const int32_t z = 1 + int32_t(next() >> (1 + next() % 31)) % INT32_MAX;
        ASSERT_EQ(projectionQuotient(v, z), exact(v, z)) << v << " / " << z;
    }
}

TEST(ProjectionTest, VertexAtOrBehindViewerDropsItsFaces) {
    // At angles 0, z −351 lands on viewZ 0 and z −400 on viewZ −49.
    for (int32_t farZ : {-351, -400}) {
        // Tracing the depths: (−351 × 510) >> 9 is −350, and adding the distance 350 gives 0;
        // (−400 × 510) >> 9 is −399, which gives −49. The first case shows that depth 0 counts as
        // behind the viewer too, since it could not serve as a divisor.
        const std::vector<MeshVertex> vertices = {
            {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, farZ}};
        // Faces 1 and 3 use the vertex behind the viewer; face 2 alone is drawn.
        const std::vector<uint8_t> block =
            makeMesh(vertices, {}, {{1, 3, 2}, {0, 1, 2}, {3, 1, 0}});
        auto state = newState();
        EXPECT_EQ(runFrame(*state, ObjectMesh{block.data()}, anglesZero), std::vector<uint16_t>{2})
            << "z " << farZ;
        EXPECT_LE(state->viewVertices[3].viewZ, 0) << "z " << farZ;
        EXPECT_EQ(state->behindViewer[3], 1) << "z " << farZ;
        EXPECT_TRUE(allCountsZero(*state));

        // The flag is per frame: turned half a turn about y, the vertex is in front again.
        const AngleSnapshot halfTurnB{0, 511, 0, -511, 0, 511};
        // The same state is used again on purpose: the flag is still 1 from the frame before, and
        // projection has to write 0 over it. The half turn reverses the sign of z, so the vertex
        // now lies at a depth of roughly 700 or more.
        runFrame(*state, ObjectMesh{block.data()}, halfTurnB);
        EXPECT_EQ(state->behindViewer[3], 0) << "z " << farZ;
    }
}

// ---------------------------------------------------------------------------------------------
// Back-face test, face walk and environment coordinates

TEST(FaceCullingTest, CrossProductSignDecidesVisibility) {
    struct Case {
        int16_t x0, y0, x1, y1, x2, y2;
        int32_t cross;
    };
    // A negative result means visible. In the last case the wrap changes the outcome: computed in
    // full width the result would be +655,350 and the face hidden, but the wrapped difference
    // gives −10 and the face counts as visible.
    const Case cases[] = {
        {0, 0, 10, 0, 0, 10, -100}, // clockwise on the screen: visible
        {0, 0, 0, 10, 10, 0, 100},  // counter-clockwise: hidden
        {0, 0, 5, 5, 10, 10, 0},    // on one line: hidden
        // The x difference 32767 − (−32768) wraps to −1 in 16 bits.
        {32767, 0, -32768, 0, -32768, 10, -10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screenCross(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2), c.cross)
            << "(" << c.x0 << "," << c.y0 << ") (" << c.x1 << "," << c.y1 << ") (" << c.x2 << ","
            << c.y2 << ")";
}

TEST(FaceCullingTest, RotatedNormalsAtAnglesZero) {
    // envU and envV are the rotated values as 16-bit patterns in 8.8 form. For example −31875 is
    // 0x837D, or about −124.5, whose integer part rounds down to −125.
    struct Case {
        MeshNormal normal;
        int32_t rotatedX, rotatedY;
        uint16_t envU, envV;
    };
    const Case cases[] = {
        {{32000, 0, 0}, 31875, 0, 0x7C83, 0},   // (510 × 32,000) >> 9
        {{-32000, 0, 0}, -31875, 0, 0x837D, 0}, // integer part −125
        {{0, 0, 32000}, 0, 0, 0, 0},            // along the line of sight: the centre
        {{0, -32000, 0}, 0, -31875, 0, 0x837D}, // row 1 gives envV
        {{-1, -1, 0}, -1, -1, 0xFFFF, 0xFFFF},  // −510 >> 9 rounds down to −1
    };
    const RotationMatrix m = buildRotationMatrix(anglesZero);
    for (const Case& c : cases) {
        const EnvCoordCacheEntry e = rotateNormal(m, c.normal);
        EXPECT_EQ(e.rotatedNormalX, c.rotatedX) << c.normal.nx << "," << c.normal.ny;
        EXPECT_EQ(e.rotatedNormalY, c.rotatedY) << c.normal.nx << "," << c.normal.ny;
    }

    // The same values reach the corners of a drawn face through the cache.
    const std::vector<uint8_t> block =
        makeMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}},
                 {cases[0].normal, cases[1].normal, cases[3].normal}, {{0, 1, 2}});
    auto state = newState();
    // An assertion, not an expectation: the checks below read drawFaces[0], which means nothing
    // unless the face was recorded.
    ASSERT_EQ(runFrame(*state, ObjectMesh{block.data()}, anglesZero), std::vector<uint16_t>{1});
    const DrawFace& face = state->drawFaces[0];
    // Corner k uses vertex k, and the three vertices were given the normals of cases 0, 1 and 3,
    // so this maps a corner back to its expected values.
    const int cornerCase[3] = {0, 1, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(uint16_t(face.corners[k].envU), cases[cornerCase[k]].envU) << "corner " << k;
        EXPECT_EQ(uint16_t(face.corners[k].envV), cases[cornerCase[k]].envV) << "corner " << k;
    }
}

// At angles 0 the five vertices project to (240,100), (246,100), (240,106), (246,106) and
// (253,113): vertices 0, 3 and 4 lie on one line.
struct WalkFixture : ::testing::Test {
    // Has to stay declared before block: members are initialised in declaration order, and block
    // is built from these normals.
    const std::vector<MeshNormal> normals = {
        {32000, 0, 0}, {-32000, 0, 0}, {0, 0, 32000}, {0, 32000, 0}, {0, 32000, 0}};
    const std::vector<uint8_t> block =
        makeMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, {20, 20, 0}}, normals,
                 {
                     {0, 1, 2}, // 1 visible
                     {0, 2, 1}, // 2 hidden: reversed
                     {1, 3, 2}, // 3 visible
                     {4, 1, 3}, // 4 hidden: vertex 4's only face
                     {0, 1, 3}, // 5 visible
                     {0, 3, 4}, // 6 hidden: edge-on
                 });
    std::unique_ptr<PipelineState> state = newState();
    // The returned mesh points into block, so it must not outlive the fixture.
    ObjectMesh mesh() const { return ObjectMesh{block.data()}; }
};

TEST_F(WalkFixture, VisibleFacesAreRecordedConsecutivelyInMeshOrder) {
    // All at depth 350: one bucket, so the drawing order is the mesh order.
    EXPECT_EQ(runFrame(*state, mesh(), anglesZero), (std::vector<uint16_t>{1, 3, 5}));
    EXPECT_EQ(state->visibleCount, 3);
    // Hidden faces take neither a record nor a node, so both numbers are 3 for a mesh of six
    // faces.
    EXPECT_EQ(state->nodesUsed, 3);
    const uint16_t expectedCorners[3][3] = {{0, 1, 2}, {1, 3, 2}, {0, 1, 3}};
    for (int slot = 0; slot < 3; ++slot) {
        const DrawFace& face = state->drawFaces[slot];
        // Slots 0, 1 and 2 hold faces 1, 3 and 5: the records are packed, but each keeps the
        // number from the mesh.
        EXPECT_EQ(face.faceNumber, 2 * slot + 1);
        EXPECT_EQ(face.depthDivisor, 3);
        for (int k = 0; k < 3; ++k) {
            const ViewVertex& v = state->viewVertices[expectedCorners[slot][k]];
            EXPECT_EQ(face.corners[k].screenX, v.screenX) << "slot " << slot << " corner " << k;
            EXPECT_EQ(face.corners[k].screenY, v.screenY) << "slot " << slot << " corner " << k;
        }
    }
    EXPECT_TRUE(allCountsZero(*state));
}

TEST_F(WalkFixture, SharedVertexCarriesOneRotationAndUnusedVertexStaysMarked) {
    runFrame(*state, mesh(), anglesZero);
    // Vertex 0 is corner 0 of faces 1 and 5, vertex 3 corner 1 of face 3 and corner 2 of face 5.
    const DrawFace* faces = state->drawFaces;
    EXPECT_EQ(faces[0].corners[0].envU, 0x7C83);
    // Both faces take vertex 0's normal from the same cache entry, so their shared corner must
    // agree in both coordinates.
    EXPECT_EQ(faces[2].corners[0].envU, faces[0].corners[0].envU);
    EXPECT_EQ(faces[2].corners[0].envV, faces[0].corners[0].envV);
    EXPECT_EQ(faces[1].corners[1].envV, 0x7C83);
    EXPECT_EQ(faces[2].corners[2].envU, faces[1].corners[1].envU);
    EXPECT_EQ(faces[2].corners[2].envV, faces[1].corners[1].envV);
    // Vertex 4 belongs to hidden faces only: never rotated in this frame.
    EXPECT_EQ(state->envCoordCache[4].rotatedNormalX, envCoordNotComputed);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(state->envCoordCache[i].rotatedNormalX, envCoordNotComputed) << "vertex " << i;

    // The mark is set again in the next frame: a stale value is not reused.
    state->envCoordCache[0] = {1234, 5678};
    // If the mark were not set again, the planted pair 1234, 5678 would pass for a finished
    // rotation and reach the corners of face 1. The correct values are 31875 and 0.
    runFrame(*state, mesh(), anglesZero);
    EXPECT_EQ(state->envCoordCache[0].rotatedNormalX, 31875);
    EXPECT_EQ(state->drawFaces[0].corners[0].envV, 0);
}

// ---------------------------------------------------------------------------------------------
// Depth buckets and drawing order

TEST(DepthOrderTest, BucketIsTruncatedMeanHeldWithinRange) {
    struct Case {
        int32_t depthSum;
        uint16_t divisor;
        uint16_t bucket;
    };
    // The quotient is held to 0 to 2047 because it is used as an index into the bucket table. A
    // divisor of 0 gets its own case, since dividing by it would be undefined.
    const Case cases[] = {
        {806, 3, 268},                      // 268.67 truncated
        {1245, 3, 415},                     //
        {-2, 3, 0},                         // −0.67 truncates toward zero
        {-3, 3, 0},                         // −1: below the first bucket
        {6143, 3, 2047},   {6144, 3, 2047}, // 2,048: beyond the last bucket
        {INT32_MIN, 3, 0}, {INT32_MAX, 1, 2047}, {40000, 0xFFFF, 0}, // the divisor is unsigned
        {700, 0, 700},                                               // no divisor: filed as if by 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(bucketIndexOf(c.depthSum, c.divisor), c.bucket)
            << c.depthSum << " / " << c.divisor;
}

TEST(DepthOrderTest, FarthestFirstMeshOrderWithinABucketAndCountsBackToZero) {
    auto state = newState();
    DrawFace faces[7] = {};
    // faceNumber, depthSum with divisor 3: buckets 268, 0, 2047, 268, 415, 0 (clamped), 2047
    // (clamped).
    const int32_t depthSums[7] = {806, 0, 6141, 805, 1245, -100, 1000000000};
    beginFrame(*state);
    for (int i = 0; i < 7; ++i) {
        faces[i].depthDivisor = 3;
        faces[i].faceNumber = uint16_t(i + 1);
        fileFaceWithFreeNode(*state, faces[i], depthSums[i]);
    }
    EXPECT_EQ(state->visibleCount, 7);
    EXPECT_EQ(state->depthBuckets[268].count, 2);
    EXPECT_EQ(drawnFaceNumbers(*state), (std::vector<uint16_t>{3, 7, 5, 1, 4, 2, 6}));
    EXPECT_TRUE(allCountsZero(*state));

    // Next frame: stale links from the last one are not followed.
    beginFrame(*state);
    fileFaceWithFreeNode(*state, faces[4], 900);
    fileFaceWithFreeNode(*state, faces[1], 900);
    EXPECT_EQ(drawnFaceNumbers(*state), (std::vector<uint16_t>{5, 2}));
    EXPECT_TRUE(allCountsZero(*state));

    // A frame without faces draws nothing.
    beginFrame(*state);
    EXPECT_TRUE(drawnFaceNumbers(*state).empty());
    EXPECT_TRUE(allCountsZero(*state));
}

TEST(DepthOrderTest, ManyFacesInOneBucketAndAFullNodePool) {
    struct Case {
        int faces;
        int filed;
    };
    // 300 in one bucket passes an 8-bit count; past 700 the node pool is full.
    for (const Case c : {Case{300, 300}, Case{800, 700}}) {
        // Copies of one triangle, all at depth 350, so they land in a single bucket and makeMesh
        // tells them apart by number.
        const std::vector<TestFace> faces(std::size_t(c.faces), TestFace{0, 1, 2});
        const std::vector<uint8_t> block = makeMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {}, faces);
        auto state = newState();
        const std::vector<uint16_t> drawn = runFrame(*state, ObjectMesh{block.data()}, anglesZero);
        // When the pool is full, later faces are dropped and those already filed stay: of 800
        // faces, numbers 1 to 700 are drawn in mesh order.
        std::vector<uint16_t> expected(std::size_t(c.filed));
        for (int i = 0; i < c.filed; ++i)
            expected[std::size_t(i)] = uint16_t(i + 1);
        EXPECT_EQ(drawn, expected) << c.faces << " faces";
        EXPECT_EQ(state->visibleCount, c.filed) << c.faces << " faces";
        EXPECT_TRUE(allCountsZero(*state)) << c.faces << " faces";
    }
}

// ---------------------------------------------------------------------------------------------
// The built-in object over the 512 states the timer produces

TEST(BuiltInObjectTest, FiguresOverAllTimerStates) {
    const ObjectMesh mesh = builtInMesh();
    // The loops below use 128 and 256 directly, so the test stops here if the mesh has other
    // counts.
    ASSERT_EQ(vertexCount(mesh), 128);
    ASSERT_EQ(faceCount(mesh), 256);
    auto state = newState();

    int32_t minZ = INT32_MAX, maxZ = INT32_MIN;
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    int minVisible = INT_MAX, maxVisible = 0, minRotated = INT_MAX, maxRotated = 0;
    int minBucket = INT_MAX, maxBucket = 0, maxInBucket = 0, edgeOn = 0;
    int minEnv = INT_MAX, maxEnv = INT_MIN;
    for (int n = 0; n < 512; ++n) {
        beginFrame(*state);
        // Angle A turns one step a tick and angle B two, as the timer handler does. After 512
        // ticks both are back at 0, so this loop covers the whole cycle.
        state->matrix =
            buildRotationMatrix(snapshotFromAngles(uint16_t(n), uint16_t(2 * n % 512), 0));
        projectVertices(*state, mesh);
        for (int i = 0; i < 128; ++i) {
            const ViewVertex& v = state->viewVertices[i];
            minZ = std::min(minZ, v.viewZ);
            maxZ = std::max(maxZ, v.viewZ);
            minX = std::min<int>(minX, v.screenX);
            maxX = std::max<int>(maxX, v.screenX);
            minY = std::min<int>(minY, v.screenY);
            maxY = std::max<int>(maxY, v.screenY);
        }
        // Tests each face, not just the recorded ones, since an edge-on face is culled and leaves
        // no record to count.
        for (int j = 0; j < 256; ++j) {
            const MeshFace f = meshFace(mesh, j);
            const ViewVertex& a = state->viewVertices[f.corner0];
            const ViewVertex& b = state->viewVertices[f.corner1];
            const ViewVertex& c = state->viewVertices[f.corner2];
            edgeOn +=
                screenCross(a.screenX, a.screenY, b.screenX, b.screenY, c.screenX, c.screenY) == 0;
        }
        collectVisibleFaces(*state, mesh);

        minVisible = std::min<int>(minVisible, state->visibleCount);
        maxVisible = std::max<int>(maxVisible, state->visibleCount);
        int rotated = 0;
        for (int i = 0; i < 128; ++i) {
            const EnvCoordCacheEntry& e = state->envCoordCache[i];
            // Vertices still marked belong to no visible face in this frame. Their entry holds the
            // mark instead of a rotation and would spoil the extremes below.
            if (e.rotatedNormalX == envCoordNotComputed)
                continue;
            ++rotated;
            // Integer parts of the 8.8 values.
            minEnv = std::min({minEnv, e.rotatedNormalX >> 8, e.rotatedNormalY >> 8});
            maxEnv = std::max({maxEnv, e.rotatedNormalX >> 8, e.rotatedNormalY >> 8});
        }
        minRotated = std::min(minRotated, rotated);
        maxRotated = std::max(maxRotated, rotated);
        // Has to run before the drawing walk, which sets the counts back to zero.
        for (int bucket = 0; bucket < depthBucketCount; ++bucket) {
            const int count = state->depthBuckets[bucket].count;
            if (count == 0)
                continue;
            minBucket = std::min(minBucket, bucket);
            maxBucket = std::max(maxBucket, bucket);
            maxInBucket = std::max(maxInBucket, count);
        }

        int drawn = 0;
        drawInDepthOrder(*state, [&](const DrawFace&) { ++drawn; });
        ASSERT_EQ(drawn, state->visibleCount) << "n " << n;
        ASSERT_TRUE(allCountsZero(*state)) << "n " << n;
    }

    // Exact figures, so a change to the sine table, the rounding or the mesh is likely to move at
    // least one of them. They also show the margins: depths stay about 95 either side of 350, far
    // from the viewer, and buckets 268 to 415 never touch the clamped ends.
    EXPECT_EQ(minZ, 255);
    EXPECT_EQ(maxZ, 444);
    EXPECT_EQ(minX, 168);
    EXPECT_EQ(maxX, 311);
    EXPECT_EQ(minY, 27);
    EXPECT_EQ(maxY, 172);
    EXPECT_EQ(minVisible, 113);
    EXPECT_EQ(maxVisible, 131);
    EXPECT_EQ(minRotated, 80);
    EXPECT_EQ(maxRotated, 116);
    EXPECT_EQ(minBucket, 268);
    EXPECT_EQ(maxBucket, 415);
    EXPECT_EQ(maxInBucket, 32);
    EXPECT_EQ(edgeOn, 848);
    EXPECT_EQ(minEnv, -126);
    EXPECT_EQ(maxEnv, 125);
}

} // namespace
} // namespace copperstar
