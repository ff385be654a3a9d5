// Generator of the carried Palette block (src/data/blocks/palette.bin, 768 bytes).
//   copperstar-gen-palette <output palette.bin>
//
// Entries 0–31, the colours of the EnvironmentMap, are three straight runs between entries 0, 10,
// 16 and 31 (black, orange, pale yellow, white), each entry between two end points their linear
// interpolation rounded to nearest, halves up. Entries 32–63 are overwritten at start-up by the
// title picture's colours 0–31; they carry a copy of the title colours that are shown, so the table
// already looks right before the merge. Entry 255 is the colour of the background's frame lines.
// Entries 64–254 are never shown and stay black.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace {

struct Rgb {
    int r, g, b;
};

// a + (b − a)·t/n rounded to nearest, halves up (floor of value + 1/2), in integers.
int interpolate(int a, int b, int t, int n) {
    const int twice = 2 * (a * n + (b - a) * t) + n; // 2n·(value + 1/2)
    const int den = 2 * n;
    return twice >= 0 ? twice / den : -((-twice + den - 1) / den);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: copperstar-gen-palette <output palette.bin>\n");
        return 2;
    }
    std::array<Rgb, 256> palette{};

    constexpr int knots[4] = {0, 10, 16, 31};
    constexpr Rgb knotColour[4] = {{0, 0, 0}, {63, 28, 15}, {49, 49, 33}, {63, 63, 63}};
    for (int run = 0; run < 3; ++run) {
        const int n = knots[run + 1] - knots[run];
        const Rgb a = knotColour[run], b = knotColour[run + 1];
        for (int t = 0; t <= n; ++t)
            palette[knots[run] + t] = {interpolate(a.r, b.r, t, n), interpolate(a.g, b.g, t, n),
                                       interpolate(a.b, b.b, t, n)};
    }

    // The title picture's shown colours (values 0–13, 15, 16), as entries 32 + value.
    constexpr Rgb title[17] = {{0, 0, 0},    {10, 2, 8},   {13, 3, 11},  {17, 5, 14},  {20, 8, 17},
                               {24, 11, 21}, {27, 14, 24}, {31, 18, 28}, {35, 22, 31}, {38, 26, 35},
                               {42, 31, 39}, {45, 36, 43}, {49, 41, 47}, {52, 47, 51}, {0, 0, 0},
                               {60, 60, 60}, {22, 8, 12}};
    for (int v = 0; v < 17; ++v)
        palette[32 + v] = title[v];

    palette[255] = {48, 32, 32};

    std::array<uint8_t, 768> block{};
    for (int i = 0; i < 256; ++i) {
        block[3 * i] = uint8_t(palette[i].r);
        block[3 * i + 1] = uint8_t(palette[i].g);
        block[3 * i + 2] = uint8_t(palette[i].b);
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    return out ? 0 : 1;
}
