// The projection of the 32-bit x86 build (its own instructions for turning, placing and
// projecting the vertices and for the span of those in front of the viewer) against the
// portable steps, built for 32-bit x86 and run on the host: matrices of the animation's angles
// and of any 32-bit values (so that products and sums wrap), coordinates small and over the
// whole 32-bit range, view depths of 1 and around it with view x and y at their ends (so that
// the quotients are the largest there are and the screen positions wrap in 16 bits), vertices
// behind the viewer, none in front, none at all, and more than the pipeline holds. And the
// rotation matrix, whose entries take 32-bit arithmetic for table-sized values, against its
// 64-bit rule.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "data/mesh.h"
#include "pipeline/pipeline.h"

using namespace copperstar;

namespace {

enum class Matrix {
    angles,   // the matrix of three random angles, as the program builds it
    anyValue, // nine random 32-bit entries
    depthOne, // 512 on the diagonal: view z is z + 350, view x and y are x and y
};

struct Case {
    const char* name;
    int vertices;
    Matrix matrix;
    int32_t coordinateRange; // coordinates within ±range; 0: any 32-bit value
    bool nearViewer;         // z such that view z lies within −1 to 2 (with depthOne)
};

void put32(std::vector<uint8_t>& bytes, std::size_t at, int32_t value) {
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = uint8_t(uint32_t(value) >> (8 * k));
}

bool sameResults(const PipelineState& a, const PipelineState& b) {
    for (int i = 0; i < maxVertices; ++i) {
        const ViewVertex &u = a.viewVertices[i], &v = b.viewVertices[i];
        if (u.viewX != v.viewX || u.viewY != v.viewY || u.viewZ != v.viewZ ||
            u.screenX != v.screenX || u.screenY != v.screenY ||
            a.behindViewer[i] != b.behindViewer[i]) {
            std::printf("  vertex %d: view %d %d %d screen %d %d behind %d, expected %d %d %d "
                        "screen %d %d behind %d\n",
                        i, u.viewX, u.viewY, u.viewZ, u.screenX, u.screenY, a.behindViewer[i],
                        v.viewX, v.viewY, v.viewZ, v.screenX, v.screenY, b.behindViewer[i]);
            return false;
        }
    }
    const ScreenBox &s = a.frontSpan, &t = b.frontSpan;
    if (s.left != t.left || s.top != t.top || s.right != t.right || s.bottom != t.bottom) {
        std::printf("  span %d %d %d %d, expected %d %d %d %d\n", s.left, s.top, s.right, s.bottom,
                    t.left, t.top, t.right, t.bottom);
        return false;
    }
    return true;
}

// The matrix as its rule has it: products and sums in 64 bits, wrapping there.
RotationMatrix wideMatrix(const AngleSnapshot& s) {
    auto mul = [](int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); };
    auto two = [&](int64_t f, int64_t g) { return int32_t(uint32_t(uint64_t(mul(f, g) >> 9))); };
    auto three = [&](int64_t f, int64_t g, int64_t h, int64_t p, int64_t q) {
        const int64_t sum = int64_t(uint64_t(mul(mul(f, g), h)) + uint64_t(mul(mul(p, q), 512)));
        return int32_t(uint32_t(uint64_t(sum >> 18)));
    };
    const int64_t sinA = s.sinA, cosA = s.cosA, sinB = s.sinB, cosB = s.cosB, sinC = s.sinC,
                  cosC = s.cosC;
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

// The matrix of snapshots at and beyond the ends of the 32-bit way (−1024 to 1023), of values
// a little and far beyond them, against the 64-bit rule.
int checkMatrices(std::mt19937& random) {
    static const int32_t ends[] = {-1025, -1024, -1023, 1022, 1023, 1024, -512, 511, 0};
    int failures = 0;
    for (int round = 0; round < 20000; ++round) {
        int32_t v[6];
        for (int32_t& value : v) {
            switch (random() % 4) {
            case 0:
                value = ends[random() % 9];
                break;
            case 1:
                value = int32_t(random() % 2048) - 1024;
                break;
            case 2:
                value = int32_t(random() % 8192) - 4096;
                break;
            default:
                value = int32_t(random());
                break;
            }
        }
        // Mostly every value within the ends, as the tables give them.
        if (round % 2 == 0)
            for (int32_t& value : v)
                value = value < -1024 || value > 1023 ? ends[random() % 5 + 2] : value;
        const AngleSnapshot s{v[0], v[1], v[2], v[3], v[4], v[5]};
        const RotationMatrix m = buildRotationMatrix(s), e = wideMatrix(s);
        if (std::memcmp(&m, &e, sizeof m) != 0) {
            std::printf("matrix of %d %d %d %d %d %d differs\n", v[0], v[1], v[2], v[3], v[4],
                        v[5]);
            ++failures;
        }
    }
    return failures;
}

} // namespace

int main() {
    const Case cases[] = {
        {"a mesh like the built-in one", 128, Matrix::angles, 130, false},
        {"coordinates beyond the tables' reach", 201, Matrix::angles, 1 << 22, false},
        {"any matrix and coordinates: everything wraps", 300, Matrix::anyValue, 0, false},
        {"view z 1 and around it, view x and y to ±2^22", 299, Matrix::depthOne, 1 << 22, true},
        {"depth one, small coordinates", 64, Matrix::depthOne, 300, true},
        {"more vertices than the pipeline holds", 700, Matrix::angles, 400, false},
        {"a single vertex", 1, Matrix::anyValue, 0, false},
        {"no vertex", 0, Matrix::anyValue, 0, false},
    };
    std::mt19937 random(41);
    auto asm86 = std::make_unique<PipelineState>();
    auto rule = std::make_unique<PipelineState>();
    int failures = 0, rounds = 0;
    for (const Case& c : cases) {
        for (int round = 0; round < 40; ++round, ++rounds) {
            std::vector<uint8_t> bytes(4 + 24 * std::size_t(c.vertices));
            bytes[0] = uint8_t(c.vertices);
            bytes[1] = uint8_t(c.vertices >> 8);
            auto coordinate = [&]() -> int32_t {
                static const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX};
                if (c.coordinateRange == 0)
                    return random() % 8 == 0 ? ends[random() % 6] : int32_t(random());
                // Now and then an end of the range itself.
                if (random() % 16 == 0)
                    return random() % 2 ? -c.coordinateRange : c.coordinateRange - 1;
                return int32_t(random() % (2 * uint32_t(c.coordinateRange))) - c.coordinateRange;
            };
            for (int i = 0; i < c.vertices; ++i) {
                const std::size_t at = 4 + 12 * std::size_t(i);
                put32(bytes, at, coordinate());
                put32(bytes, at + 4, coordinate());
                // Near the viewer: view z −1, 0, 1 or 2; else a fifth of the vertices behind.
                put32(bytes, at + 8,
                      c.nearViewer ? -351 + int32_t(random() % 4)
                      : c.matrix == Matrix::angles && random() % 5 == 0
                          ? -(1 << 10) - int32_t(random() % 1024)
                          : coordinate());
            }
            RotationMatrix m{};
            switch (c.matrix) {
            case Matrix::angles:
                m = buildRotationMatrix(snapshotFromAngles(
                    uint16_t(random() % 512), uint16_t(random() % 512), uint16_t(random() % 512)));
                break;
            case Matrix::anyValue:
                for (int32_t* e :
                     {&m.m00, &m.m01, &m.m02, &m.m10, &m.m11, &m.m12, &m.m20, &m.m21, &m.m22})
                    *e = int32_t(random());
                break;
            case Matrix::depthOne:
                m = RotationMatrix{512, 0, 0, 0, 512, 0, 0, 0, 512};
                break;
            }
            // Both states start from the same leftovers: what is not written stays the same.
            for (std::size_t at = 0; at < sizeof(PipelineState); ++at)
                reinterpret_cast<uint8_t*>(rule.get())[at] = uint8_t(random());
            std::memcpy(static_cast<void*>(asm86.get()), rule.get(), sizeof(PipelineState));
            rule->matrix = asm86->matrix = m;
            const ObjectMesh mesh{bytes.data()};
            projectVerticesPortable(*rule, mesh);
            projectVertices(*asm86, mesh);
            if (!sameResults(*asm86, *rule)) {
                std::printf("%s, round %d: differs\n", c.name, round);
                ++failures;
            }
        }
    }
    const int matrixFailures = checkMatrices(random);
    std::printf("projections: %d passed, %d failed; matrices: %d differ\n", rounds - failures,
                failures, matrixFailures);
    failures += matrixFailures;
    return failures == 0 ? 0 : 1;
}
