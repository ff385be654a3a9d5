// Generator of the built-in ObjectMesh block (src/data/blocks/mesh.bin).
//   copperstar-gen-mesh <output mesh.bin>
//
// The ring: 16 cross-sections k of 8 points j. Cross-section k lies at θ = k·22.5° about the
// z axis, its centre at radius R = 80 (even k) or 50 (odd k); point j sits at φ = j·45° around that
// centre, at radius r = R + 15·cos φ from the axis and height 15·sin φ. Coordinates are truncated
// toward zero; the top point (j = 2) of cross-sections 1–7 has z = 14 and the bottom point (j = 6)
// of cross-sections 9–15 has z = −14.
//
// Faces: quad (klo, j) joins cross-sections klo and klo+1 between points j and j+1, split along
// diagonal A = (klo, j+1)–(klo+1, j) or B = (klo, j)–(klo+1, j+1). Run r (1–16) covers klo = 8 − r;
// odd runs walk j = 7 down to 0, even runs j = 0 up to 7, run 16 walks 3, 2, 1, 0, 7, 6, 5, 4, so
// each run is one triangle strip. Vertices are numbered in order of first use over the face list,
// reading each face's corners as corner2, corner1, corner0.
//
// Normals: S = Σ (c2 − c0) × (c1 − c0) over the faces using the vertex, in exact integers; each
// component is trunc(32000·S_c/|S|), found exactly by an integer search.
//
// The coordinates use long double trigonometry; a coordinate that is not integral by construction
// must lie at least 1e-9 from the nearest integer, or the generator stops, so the truncation is the
// same on every compiler and platform.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

__extension__ typedef unsigned __int128 U128;

constexpr int sections = 16;
constexpr int points = 8;
constexpr int vertexTotal = sections * points;
constexpr int faceTotal = 256;

[[noreturn]] void fail(const char* what, int k, int j) {
    std::fprintf(stderr, "copperstar-gen-mesh: %s (k=%d, j=%d)\n", what, k, j);
    std::exit(1);
}

// cos and sin of n·(360°/steps) when they are exactly 0 or ±1; returns false otherwise.
bool exactCos(int n, int steps, int& value) {
    int m = ((n % steps) + steps) % steps;
    if (m * 4 % steps != 0)
        return false;
    static constexpr int quarter[4] = {1, 0, -1, 0};
    value = quarter[m * 4 / steps];
    return true;
}
bool exactSin(int n, int steps, int& value) {
    return exactCos(n - steps / 4, steps, value);
}

// trunc of a value known only approximately: it must be clear of every integer.
int32_t safeTrunc(long double v, int k, int j) {
    long double nearest = std::nearbyint(v);
    if (std::fabs(v - nearest) < 1e-9L)
        fail("coordinate too close to an integer to truncate safely", k, j);
    return int32_t(std::trunc(v));
}

struct Vec {
    int64_t x, y, z;
};
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The shape rule with its two exceptions.
Vec shapePoint(int k, int j) {
    const long double pi = 3.141592653589793238462643383279502884L;
    const int bigR = (k % 2 == 0) ? 80 : 50;
    int cosPhi = 0, sinPhi = 0, cosTheta = 0, sinTheta = 0;
    const bool rExact = exactCos(j, points, cosPhi);
    const long double phi = pi * j / 4, theta = pi * k / 8;
    const long double r = rExact ? (long double)(bigR + 15 * cosPhi) : bigR + 15 * std::cos(phi);

    auto axis = [&](bool exact, int unit, long double approx) -> int32_t {
        if (exact && rExact)
            return int32_t((bigR + 15 * cosPhi) * unit);
        if (exact && unit == 0)
            return 0;
        const long double v = exact ? r * unit : r * approx;
        return safeTrunc(v, k, j);
    };
    const bool cosExact = exactCos(k, sections, cosTheta);
    const bool sinExact = exactSin(k, sections, sinTheta);
    const bool zExact = exactSin(j, points, sinPhi);
    Vec p;
    p.x = axis(cosExact, cosTheta, std::cos(theta));
    p.y = axis(sinExact, sinTheta, std::sin(theta));
    p.z = zExact ? 15 * sinPhi : safeTrunc(15 * std::sin(phi), k, j);

    if (j == 2 && k >= 1 && k <= 7)
        p.z = 14;
    if (j == 6 && k >= 9 && k <= 15)
        p.z = -14;
    return p;
}

// A point of the grid: cross-section k, point j.
struct GridPoint {
    int k, j;
};
struct Triangle {
    GridPoint c0, c1, c2;
};

// Diagonal of quad (klo, j): true for B = (klo, j)–(klo+1, j+1), false for A.
bool diagonalB(int klo, int j) {
    static constexpr bool even[8] = {true, false, true, false, true, false, false, false};
    static constexpr bool odd[8] = {false, false, false, true, false, true, false, true};
    return (klo % 2 == 0) ? even[j] : odd[j];
}

// The two triangles of quad (klo, j); the first returned holds the rung j1, the second rung j.
std::array<Triangle, 2> quadTriangles(int klo, int j) {
    const int hi = (klo + 1) % sections, j1 = (j + 1) % points;
    const GridPoint loJ{klo, j}, loJ1{klo, j1}, hiJ{hi, j}, hiJ1{hi, j1};
    if (diagonalB(klo, j))
        return {Triangle{loJ, loJ1, hiJ1}, Triangle{hiJ1, hiJ, loJ}};
    return {Triangle{loJ1, hiJ1, hiJ}, Triangle{hiJ, loJ, loJ1}};
}

std::vector<Triangle> faceList() {
    std::vector<Triangle> faces;
    for (int run = 1; run <= 16; ++run) {
        const int klo = ((8 - run) % sections + sections) % sections;
        std::array<int, 8> walk;
        bool down;
        if (run == 16) {
            walk = {3, 2, 1, 0, 7, 6, 5, 4};
            down = true;
        } else if (run % 2 == 1) {
            walk = {7, 6, 5, 4, 3, 2, 1, 0};
            down = true;
        } else {
            walk = {0, 1, 2, 3, 4, 5, 6, 7};
            down = false;
        }
        for (int j : walk) {
            const auto tri = quadTriangles(klo, j);
            // Walking down the strip enters each quad across rung j1, walking up across rung j.
            faces.push_back(down ? tri[0] : tri[1]);
            faces.push_back(down ? tri[1] : tri[0]);
        }
    }
    return faces;
}

// trunc(32000·s/|S|) with norm2 = |S|², exactly.
int32_t scaledComponent(int64_t s, U128 norm2) {
    const U128 target = U128(32000) * 32000 * U128(s < 0 ? -s : s) * U128(s < 0 ? -s : s);
    int64_t lo = 0, hi = 32000; // the answer lies in [lo, hi]
    while (lo < hi) {
        const int64_t mid = (lo + hi + 1) / 2;
        if (U128(mid) * U128(mid) * norm2 <= target)
            lo = mid;
        else
            hi = mid - 1;
    }
    return int32_t(s < 0 ? -lo : lo);
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, int64_t v) {
    const uint32_t u = uint32_t(int32_t(v));
    for (int b = 0; b < 4; ++b)
        out.push_back(uint8_t(u >> (8 * b)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: copperstar-gen-mesh <output mesh.bin>\n");
        return 2;
    }
    const std::vector<Triangle> tris = faceList();
    if (tris.size() != faceTotal)
        fail("wrong face count", 0, 0);

    // Number the vertices in order of first use, corners read as corner2, corner1, corner0.
    std::array<int, vertexTotal> indexOf;
    indexOf.fill(-1);
    std::vector<GridPoint> order;
    auto number = [&](GridPoint p) {
        int& slot = indexOf[p.k * points + p.j];
        if (slot < 0) {
            slot = int(order.size());
            order.push_back(p);
        }
        return slot;
    };
    std::vector<std::array<int, 3>> faces; // corner0, corner1, corner2
    for (const Triangle& t : tris) {
        const int c2 = number(t.c2), c1 = number(t.c1), c0 = number(t.c0);
        faces.push_back({c0, c1, c2});
    }
    if (order.size() != vertexTotal)
        fail("not every vertex is used", 0, 0);

    std::vector<Vec> vertices;
    for (const GridPoint& p : order)
        vertices.push_back(shapePoint(p.k, p.j));

    std::vector<Vec> sums(vertexTotal, Vec{0, 0, 0});
    for (const auto& f : faces) {
        const Vec n = cross(vertices[f[2]] - vertices[f[0]], vertices[f[1]] - vertices[f[0]]);
        for (int c : f) {
            sums[c].x += n.x;
            sums[c].y += n.y;
            sums[c].z += n.z;
        }
    }

    std::vector<uint8_t> block;
    put16(block, vertexTotal);
    put16(block, faceTotal);
    for (const Vec& v : vertices) {
        put32(block, v.x);
        put32(block, v.y);
        put32(block, v.z);
    }
    for (const Vec& s : sums) {
        const U128 norm2 = U128(s.x * s.x) + U128(s.y * s.y) + U128(s.z * s.z);
        if (norm2 == 0)
            fail("vertex with a zero normal sum", 0, 0);
        put32(block, scaledComponent(s.x, norm2));
        put32(block, scaledComponent(s.y, norm2));
        put32(block, scaledComponent(s.z, norm2));
    }
    for (std::size_t i = 0; i < faces.size(); ++i) {
        put16(block, 4);               // countPlusOne
        put16(block, uint32_t(i + 1)); // faceNumber
        put16(block, 0);               // reservedA
        put16(block, uint32_t(faces[i][0]));
        put16(block, uint32_t(faces[i][1]));
        put16(block, uint32_t(faces[i][2]));
        put16(block, 1); // reservedB
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    return out ? 0 : 1;
}
