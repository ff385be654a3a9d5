// The built-in ObjectMesh: its layout, its telling rows and the properties of the ring.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "data/blocks.h"
#include "data/mesh.h"
#include "support/sha256.h"

namespace copperstar {
namespace {

__extension__ typedef unsigned __int128 U128;

struct Vec {
    int64_t x, y, z;
};
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
int64_t dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

class BuiltInMesh : public ::testing::Test {
  protected:
    ObjectMesh mesh = builtInMesh();
    Vec vertex(int i) const {
        const MeshVertex v = meshVertex(mesh, std::size_t(i));
        return {v.x, v.y, v.z};
    }
    Vec normal(int i) const {
        const MeshNormal n = meshNormal(mesh, std::size_t(i));
        return {n.nx, n.ny, n.nz};
    }
    std::array<int, 3> corners(int f) const {
        const MeshFace face = meshFace(mesh, std::size_t(f));
        return {face.corner0, face.corner1, face.corner2};
    }
};

// Cross-section k and point j of each vertex, as the vertex list is laid out: cross-sections 8 and
// 7 interleaved in vertices 0–15, then eight each for cross-sections 6, 5, …, 0, 15, …, 9, even
// ones in the order j = 0…7 and odd ones j = 0, 7, 6, …, 1.
std::vector<std::pair<int, int>> statedVertexOrder() {
    std::vector<std::pair<int, int>> order = {{8, 0}, {7, 0}, {7, 7}, {8, 7}, {8, 6}, {7, 6},
                                              {7, 5}, {8, 5}, {8, 4}, {7, 4}, {7, 3}, {8, 3},
                                              {8, 2}, {7, 2}, {8, 1}, {7, 1}};
    for (int step = 0; step < 14; ++step) {
        const int k = (6 - step + 16) % 16;
        for (int n = 0; n < 8; ++n)
            order.push_back({k, k % 2 == 0 ? n : (8 - n) % 8});
    }
    return order;
}

TEST_F(BuiltInMesh, BlockIsPinnedAndLaidOutAsRead) {
    EXPECT_EQ(testing::sha256Hex(objectMeshBlock),
              "9ab1a41d21f1e8ce93b0b68f49119ac0c05d505796ddd85431e7e3781f1280ed");
    const uint8_t* b = objectMeshBlock.data();
    EXPECT_EQ(b[0] | b[1] << 8, 128);
    EXPECT_EQ(b[2] | b[3] << 8, 256);
    EXPECT_EQ(meshBlockBytes(mesh), objectMeshBytes);
    EXPECT_EQ(objectMeshBytes, 6660u);
    // Normal 0, (−32000, 0, 0), starts at byte 1,540; face 1 (4, 1, 0, 2, 1, 0, 1) at byte 3,076.
    const std::array<uint8_t, 12> normal0 = {0x00, 0x83, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::array<uint8_t, 14> face1 = {4, 0, 1, 0, 0, 0, 2, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_TRUE(std::equal(normal0.begin(), normal0.end(), b + 1540));
    EXPECT_TRUE(std::equal(face1.begin(), face1.end(), b + 3076));
    // The last face ends the block.
    EXPECT_EQ(b[6658] | b[6659] << 8, 1);
    EXPECT_EQ(b[3076 + 14 * 255 + 2] | b[3076 + 14 * 255 + 3] << 8, 256);
}

TEST_F(BuiltInMesh, TellingVertexRows) {
    struct Row {
        int index;
        Vec position, normal;
    };
    const Row rows[] = {{0, {-95, 0, 0}, {-32000, 0, 0}},
                        {1, {-60, 24, 0}, {-29525, 12338, 0}},
                        {8, {-65, 0, 0}, {32000, 0, 0}},
                        {32, {0, 95, 0}, {0, 32000, 0}},
                        {66, {80, 0, 15}, {-799, 3608, 31785}}};
    for (const Row& r : rows) {
        const Vec p = vertex(r.index), n = normal(r.index);
        EXPECT_EQ(p.x, r.position.x) << "vertex " << r.index;
        EXPECT_EQ(p.y, r.position.y) << "vertex " << r.index;
        EXPECT_EQ(p.z, r.position.z) << "vertex " << r.index;
        EXPECT_EQ(n.x, r.normal.x) << "normal " << r.index;
        EXPECT_EQ(n.y, r.normal.y) << "normal " << r.index;
        EXPECT_EQ(n.z, r.normal.z) << "normal " << r.index;
    }
}

TEST_F(BuiltInMesh, TellingFaceRowsAndFaceWords) {
    using Words = std::array<int, 7>;
    const std::pair<int, Words> rows[] = {
        {1, {4, 1, 0, 2, 1, 0, 1}}, {2, {4, 2, 0, 0, 3, 2, 1}}, {256, {4, 256, 0, 123, 124, 8, 1}}};
    auto words = [&](int position) {
        const MeshFace f = meshFace(mesh, std::size_t(position - 1));
        return Words{f.countPlusOne, f.faceNumber, f.reservedA, f.corner0,
                     f.corner1,      f.corner2,    f.reservedB};
    };
    for (const auto& [position, expected] : rows)
        EXPECT_EQ(words(position), expected) << "face " << position;
    for (int position = 1; position <= 256; ++position) {
        const Words w = words(position);
        EXPECT_EQ(w[0], 4) << position;
        EXPECT_EQ(w[1], position);
        EXPECT_EQ(w[2], 0) << position;
        EXPECT_EQ(w[6], 1) << position;
        for (int c = 3; c <= 5; ++c)
            EXPECT_LT(w[c], 128) << position;
    }
}

// Every vertex sits where the shape rule puts point j of cross-section k, in the stated order.
// The exact products keep at least 0.006 from any integer, so double precision decides every
// truncation here.
TEST_F(BuiltInMesh, VerticesFollowTheShapeRuleInTheStatedOrder) {
    ASSERT_EQ(vertexCount(mesh), 128);
    const auto order = statedVertexOrder();
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 128; ++i) {
        const auto [k, j] = order[std::size_t(i)];
        const double theta = pi * k / 8, phi = pi * j / 4;
        const double r = (k % 2 == 0 ? 80 : 50) + 15 * std::cos(phi);
        // Values within 1e-9 of an integer are exact integers (cos and sin of quarter turns).
        auto cut = [](double v) { return int64_t(std::trunc(v + (v > 0 ? 1e-9 : -1e-9))); };
        int64_t z = cut(15 * std::sin(phi));
        if (j == 2 && k >= 1 && k <= 7)
            z = 14;
        if (j == 6 && k >= 9)
            z = -14;
        const Vec p = vertex(i);
        EXPECT_EQ(p.x, cut(r * std::cos(theta))) << "vertex " << i << " (" << k << "," << j << ")";
        EXPECT_EQ(p.y, cut(r * std::sin(theta))) << "vertex " << i << " (" << k << "," << j << ")";
        EXPECT_EQ(p.z, z) << "vertex " << i << " (" << k << "," << j << ")";
    }
}

// The faces come in 16 runs of 16, one per pair of neighbouring cross-sections, from the pair
// 7–8 down around the ring to the pair 8–9; each run is one triangle strip.
TEST_F(BuiltInMesh, FacesComeInStripsAroundTheRing) {
    ASSERT_EQ(faceCount(mesh), 256);
    const auto order = statedVertexOrder();
    for (int f = 0; f < 256; ++f) {
        const int klo = (8 - (f / 16 + 1) + 16) % 16;
        for (int c : corners(f)) {
            const int k = order[std::size_t(c)].first;
            EXPECT_TRUE(k == klo || k == (klo + 1) % 16) << "face " << f + 1 << " corner " << c;
        }
        if (f % 16 != 0) {
            const auto a = corners(f - 1), b = corners(f);
            int shared = 0;
            for (int x : a)
                for (int y : b)
                    shared += x == y;
            EXPECT_EQ(shared, 2) << "faces " << f << " and " << f + 1;
        }
    }
}

// A closed, orientable, connected surface with V − E + F = 0: a torus.
TEST_F(BuiltInMesh, EveryEdgeOnceEachWayOnATorus) {
    std::map<std::pair<int, int>, int> directed;
    std::vector<int> parent(128);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int v) {
        while (parent[std::size_t(v)] != v)
            v = parent[std::size_t(v)];
        return v;
    };
    std::set<int> used;
    for (int f = 0; f < 256; ++f) {
        const auto c = corners(f);
        for (int e = 0; e < 3; ++e) {
            const int a = c[std::size_t(e)], b = c[std::size_t((e + 1) % 3)];
            ASSERT_NE(a, b) << "face " << f + 1;
            ++directed[{a, b}];
            parent[std::size_t(root(a))] = root(b);
            used.insert(a);
        }
    }
    std::set<std::pair<int, int>> undirected;
    for (const auto& [edge, uses] : directed) {
        EXPECT_EQ(uses, 1) << edge.first << "->" << edge.second;
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u)
            << edge.first << "->" << edge.second << " has no reverse";
        undirected.insert({std::min(edge.first, edge.second), std::max(edge.first, edge.second)});
    }
    EXPECT_EQ(undirected.size(), 384u);
    EXPECT_EQ(used.size(), 128u);
    EXPECT_EQ(128 - int(undirected.size()) + 256, 0);
    for (int v = 0; v < 128; ++v)
        EXPECT_EQ(root(v), root(0)) << "vertex " << v << " is not connected";
}

// (c1 − c0) × (c2 − c0) points into the tube: against the outward normal of every corner.
TEST_F(BuiltInMesh, FacesAreWoundClockwiseFromOutside) {
    for (int f = 0; f < 256; ++f) {
        const auto c = corners(f);
        const Vec inward = cross(vertex(c[1]) - vertex(c[0]), vertex(c[2]) - vertex(c[0]));
        EXPECT_NE(dot(inward, inward), 0) << "face " << f + 1 << " is degenerate";
        for (int corner : c)
            EXPECT_LT(dot(inward, normal(corner)), 0) << "face " << f + 1 << " corner " << corner;
    }
}

// Each normal component is exactly trunc(32000·S_c/|S|), S = Σ (c2 − c0) × (c1 − c0) over the
// faces that use the vertex: with q = |stored|, q²·|S|² ≤ 32000²·S_c² < (q + 1)²·|S|².
TEST_F(BuiltInMesh, NormalsFollowTheAreaWeightedRuleExactly) {
    std::vector<Vec> sums(128, Vec{0, 0, 0});
    for (int f = 0; f < 256; ++f) {
        const auto c = corners(f);
        const Vec n = cross(vertex(c[2]) - vertex(c[0]), vertex(c[1]) - vertex(c[0]));
        for (int corner : c) {
            Vec& s = sums[std::size_t(corner)];
            s = {s.x + n.x, s.y + n.y, s.z + n.z};
        }
    }
    for (int i = 0; i < 128; ++i) {
        const Vec s = sums[std::size_t(i)], n = normal(i);
        const U128 norm2 = U128(s.x * s.x) + U128(s.y * s.y) + U128(s.z * s.z);
        const std::pair<int64_t, int64_t> components[] = {{s.x, n.x}, {s.y, n.y}, {s.z, n.z}};
        for (const auto& [sc, stored] : components) {
            const U128 q = U128(std::llabs(stored));
            const U128 target = U128(32000) * 32000 * U128(sc * sc);
            EXPECT_TRUE(stored == 0 || (stored < 0) == (sc < 0)) << "normal " << i;
            EXPECT_LE(q * q * norm2, target) << "normal " << i;
            EXPECT_GT((q + 1) * (q + 1) * norm2, target) << "normal " << i;
        }
        const int64_t length2 = dot(n, n);
        EXPECT_GE(length2, 31998LL * 31998) << "normal " << i;
        EXPECT_LE(length2, 32000LL * 32000) << "normal " << i;
    }
}

TEST_F(BuiltInMesh, RingStaysWithinItsBounds) {
    int64_t farthest = 0;
    for (int i = 0; i < 128; ++i) {
        const Vec p = vertex(i);
        EXPECT_LE(std::llabs(p.x), 95) << i;
        EXPECT_LE(std::llabs(p.y), 95) << i;
        EXPECT_LE(std::llabs(p.z), 15) << i;
        EXPECT_LE(dot(p, p), 95 * 95) << "vertex " << i << " lies beyond 95 of the origin";
        farthest = std::max(farthest, dot(p, p));
    }
    EXPECT_EQ(farthest, 95 * 95); // the star's outer points reach radius 95
}

} // namespace
} // namespace copperstar
