// Generator of the EnvironmentMap block: a lit, glossy copper sphere, 256 rows of 256 texels.
//   copperstar-gen-sphere <output sphere.bin>
//
// Integer arithmetic only, so the block is the same on every compiler and platform. A texel's
// row follows the normal's x (right on the screen), its column the normal's y (down on the
// screen); the sphere is lit from the upper right and a little in front, so the highlight sits
// below and left of the centre of the map and the left half (normals pointing up) is the lighter.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr int mapSize = 256;
constexpr int outsideColour = 3;
// The disc, in doubled coordinates about row 127.5, column 128 (a radius of about 127.2).
constexpr int64_t discLimit = 64741;    // (2r - 255)^2 + (2c - 256)^2 at most this: inside
constexpr int64_t discNextRing = 64753; // the next ring of texels, partly taken in
constexpr int discNextRingTaken = 13;   // makes 14,664 texels of the outside colour
// The highlight, in doubled coordinates about row 159.5, column 97.5.
constexpr int highlightRow2 = 319;
constexpr int highlightCol2 = 195;
constexpr int64_t highlightCore = 17 * 17 * 4 + 40; // colour 31 within about 17.3 texels
constexpr int glowOuter = 28 * 256;                 // 8.8: glow colours 30-24 out to here
constexpr int haloOuter = 36 * 256;                 // 8.8: the glow fades into the bands here

// Shading, in 8.8 colour units: the level before the light, the swing of the diffuse light, of
// the bands and of the sheen facing the viewer; below the knee the level is compressed.
constexpr int levelBase = 1400;
constexpr int levelDiffuse = 2000;
constexpr int levelBands = 700;
constexpr int sheenLevel = 500;
constexpr int knee = 1664;
constexpr int phaseOffset = 512; // of the bands, 4096 per period

int64_t isqrt(int64_t v) {
    if (v <= 0)
        return 0;
    int64_t r = 0;
    int64_t bit = int64_t{1} << 62;
    while (bit > v)
        bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// Seeded integer hash of a lattice point: 0-4095.
int latticeValue(int x, int y, uint32_t seed) {
    uint32_t h = seed;
    h ^= static_cast<uint32_t>(x) * 0x9E3779B1u;
    h = (h ^ (h >> 15)) * 0x85EBCA77u;
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h = (h ^ (h >> 13)) * 0x27D4EB2Fu;
    h ^= h >> 16;
    return static_cast<int>(h & 4095u);
}

// 3t^2 - 2t^3 on 0-4096 (4.12 fixed point).
int smooth(int t) {
    const int64_t s = t;
    return static_cast<int>((s * s * (3 * 4096 - 2 * s)) >> 24);
}

// Smooth value noise, 0-4095, lattice spacing 'cell' texels (8.8 positions in).
int valueNoise(int x8, int y8, int cell, uint32_t seed) {
    const int span = cell * 256;
    const int gx = x8 >= 0 ? x8 / span : -((-x8 + span - 1) / span);
    const int gy = y8 >= 0 ? y8 / span : -((-y8 + span - 1) / span);
    const int fx = smooth(static_cast<int>((int64_t{x8 - gx * span} * 4096) / span));
    const int fy = smooth(static_cast<int>((int64_t{y8 - gy * span} * 4096) / span));
    const int a = latticeValue(gx, gy, seed);
    const int b = latticeValue(gx + 1, gy, seed);
    const int c = latticeValue(gx, gy + 1, seed);
    const int d = latticeValue(gx + 1, gy + 1, seed);
    const int top = a + (((b - a) * fx) >> 12);
    const int bottom = c + (((d - c) * fx) >> 12);
    return top + (((bottom - top) * fy) >> 12);
}

// A soft band profile: phase 4096 per period, result 0-4096 (a rounded triangle wave).
int band(int phase) {
    const int t = phase & 4095;
    const int tri = t < 2048 ? t : 4096 - t;
    return smooth(tri * 2);
}

int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

std::array<uint8_t, mapSize * mapSize> buildMap() {
    std::array<uint8_t, mapSize * mapSize> map{};
    map.fill(outsideColour);
    int ringTaken = 0;
    for (int r = 0; r < mapSize; ++r) {
        for (int c = 0; c < mapSize; ++c) {
            const int x2 = 2 * r - 255; // doubled offsets from the disc centre
            const int y2 = 2 * c - 256;
            const int64_t d2 = int64_t{x2} * x2 + int64_t{y2} * y2;
            if (d2 > discLimit) {
                if (d2 != discNextRing || ringTaken == discNextRingTaken)
                    continue;
                ++ringTaken;
            }
            // The unit normal on the scale 4096: x along the rows, y along the columns.
            const int radius2 = 255; // doubled radius of the lit sphere, a little beyond the disc
            const int nx = x2 * 4096 / radius2;
            const int ny = y2 * 4096 / radius2;
            const int nz =
                static_cast<int>(isqrt(int64_t{4096} * 4096 - int64_t{nx} * nx - int64_t{ny} * ny));
            const int distance8 = static_cast<int>(isqrt(d2 * 16384)); // 8.8 texels from centre

            // Diffuse light from the upper right and in front (unit vector on the scale 4096).
            const int lx = 1100, ly = -3100, lz = 2450;
            const int diffuse = (nx * lx + ny * ly + nz * lz) >> 12; // -4096 to 4096

            // Swirling bands: stripes across the sphere, bent by two octaves of value noise.
            const int px = r * 256, py = c * 256;
            const int warp = valueNoise(px, py, 72, 0x51A7u) +
                             valueNoise(px + 9000, py - 5000, 31, 0xC0FFu) / 2; // 0-6142
            const int phase = (nx * 3 + ny * 5 + nz * 2) * 2 / 5 + warp * 4 / 3 + phaseOffset;
            const int bands = band(phase) - 2048; // -2048 to 2048

            // Base level in 8.8 colour units.
            int level = levelBase + diffuse * levelDiffuse / 4096 + bands * levelBands / 2048;
            // A sheen on the part facing the viewer: nz to the eighth power.
            int64_t sheen = nz;
            for (int k = 0; k < 3; ++k)
                sheen = (sheen * sheen) >> 12;
            level += static_cast<int>(sheen * sheenLevel >> 12);
            // Darkening toward the rim, where the surface turns away from the viewer.
            if (distance8 > 112 * 256)
                level -= (distance8 - 112 * 256) * 3 / 8;
            // A soft knee above the darkest colour keeps the bands showing in the shadow.
            if (level < knee)
                level = knee - (knee - level) / 3;
            int colour = clampInt(level >> 8, 5, 23);
            // The outermost ring, beyond 125 texels from row 128, column 128, a little darker.
            if ((r - 128) * (r - 128) + (c - 128) * (c - 128) > 125 * 125)
                colour = clampInt(colour - 1, 4, 12);

            // The highlight, its glow and the halo that fades into the bands.
            const int hx2 = 2 * r - highlightRow2;
            const int hy2 = 2 * c - highlightCol2;
            const int64_t h2 = int64_t{hx2} * hx2 + int64_t{hy2} * hy2;
            if (h2 <= highlightCore) {
                colour = 31;
            } else {
                const int hd8 = static_cast<int>(isqrt(h2 * 16384)); // 8.8 texels
                const int core8 = static_cast<int>(isqrt(highlightCore * 16384));
                if (hd8 <= glowOuter) {
                    // 30 at the core's edge down to 24 at the glow's edge.
                    colour = 30 - (hd8 - core8) * 7 / (glowOuter - core8 + 1);
                } else if (hd8 < haloOuter) {
                    const int halo = 23 - (hd8 - glowOuter) * 12 / (haloOuter - glowOuter);
                    if (halo > colour)
                        colour = halo;
                }
            }
            map[static_cast<std::size_t>(r * mapSize + c)] = static_cast<uint8_t>(colour);
        }
    }
    map[mapSize * mapSize - 1] = 0; // the last texel, never selected
    return map;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: copperstar-gen-sphere <output sphere.bin>\n");
        return 2;
    }
    const std::array<uint8_t, mapSize* mapSize> map = buildMap();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(map.data()), static_cast<std::streamsize>(map.size()));
    return out ? 0 : 1;
}
