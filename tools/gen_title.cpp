// Generator of the TitlePicture block: the title lettering on its background, as a 41,098-byte
// uncompressed 256-colour RIX3 picture (header, 768-byte palette, 126 rows of 320 pixels).
//   copperstar-gen-title <output title.rix>
//
// Three lines of chamfered block letters, "COPPER", "STAR" and a smaller "INTRO": light-grey
// faces, extruded toward the lower right in the purple ramp (lighter on the sides facing down,
// darker on the sides facing right, fading with depth), all with a black outline. Integer
// arithmetic only, so the block is the same on every compiler and platform.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

constexpr int width = 320;
constexpr int rowsCarried = 126;
constexpr int headerBytes = 10;
constexpr int paletteBytes = 768;
constexpr int pictureBytes = headerBytes + paletteBytes + width * rowsCarried; // 41,098

constexpr uint8_t background = 16;
constexpr uint8_t face = 15;
constexpr uint8_t outline = 0;

// Picture palette entries 0-16 (red, green, blue, 0-63): black, the purple ramp 1-13 from a dark
// purple to a pale pink-grey, 14 (unused by the pixels), the light grey of the faces, and the
// background, which is also the colour of the field around the picture.
constexpr uint8_t pictureColours[17][3] = {
    {0, 0, 0},    {10, 2, 8},   {13, 3, 11},  {17, 5, 14},  {20, 8, 17},  {24, 11, 21},
    {27, 14, 24}, {31, 18, 28}, {35, 22, 31}, {38, 26, 35}, {42, 31, 39}, {45, 36, 43},
    {49, 41, 47}, {52, 47, 51}, {56, 53, 55}, {60, 60, 60}, {22, 8, 12}};

struct Point {
    int x, y; // design units
};

// A glyph: its advance width in units and its contours, filled by the even-odd rule.
struct Glyph {
    char letter;
    int unitsWide;
    std::vector<std::vector<Point>> contours;
};

// Letters 30 units tall and (but for I) 24 wide, strokes s thick, outer corners cut by k, inner
// corners by q; b is the foot of the bowls of P and R, m the top of the middle bars.
constexpr int H = 30, W = 24, s = 4, k = 5, q = 2, b = 18, m = 13, a = 14;

const std::vector<Glyph>& glyphs() {
    // clang-format off
    static const std::vector<Glyph> all = {
        {'C', W, {{{k, 0}, {W, 0}, {W, s}, {s + q, s}, {s, s + q}, {s, H - s - q}, {s + q, H - s},
                   {W, H - s}, {W, H}, {k, H}, {0, H - k}, {0, k}}}},
        {'O', W, {{{k, 0}, {W - k, 0}, {W, k}, {W, H - k}, {W - k, H}, {k, H}, {0, H - k}, {0, k}},
                  {{s + q, s}, {W - s - q, s}, {W - s, s + q}, {W - s, H - s - q},
                   {W - s - q, H - s}, {s + q, H - s}, {s, H - s - q}, {s, s + q}}}},
        {'P', W, {{{0, 0}, {W - k, 0}, {W, k}, {W, b - k}, {W - k, b}, {s, b}, {s, H}, {0, H}},
                  {{s, s}, {W - s - q, s}, {W - s, s + q}, {W - s, b - s - q}, {W - s - q, b - s},
                   {s, b - s}}}},
        {'E', W - 2, {{{0, 0}, {W - 2, 0}, {W - 2, s}, {s, s}, {s, m}, {W - 6, m}, {W - 6, m + s},
                       {s, m + s}, {s, H - s}, {W - 2, H - s}, {W - 2, H}, {0, H}}}},
        {'R', W, {{{0, 0}, {W - k, 0}, {W, k}, {W, b - 3}, {W - 3, b}, {W, b + 3}, {W, H},
                   {W - s, H}, {W - s, b + 3}, {W - s - 3, b}, {s, b}, {s, H}, {0, H}},
                  {{s, s}, {W - s - q, s}, {W - s, s + q}, {W - s, b - s - q}, {W - s - q, b - s},
                   {s, b - s}}}},
        {'S', W, {{{k, 0}, {W, 0}, {W, s}, {s + q, s}, {s, s + q}, {s, m - q}, {s + q, m},
                   {W - k, m}, {W, m + k}, {W, H - k}, {W - k, H}, {0, H}, {0, H - s},
                   {W - s - q, H - s}, {W - s, H - s - q}, {W - s, m + s + q}, {W - s - q, m + s},
                   {k, m + s}, {0, m + s - k}, {0, k}}}},
        {'T', W, {{{0, 0}, {W, 0}, {W, s}, {(W + s) / 2, s}, {(W + s) / 2, H}, {(W - s) / 2, H},
                   {(W - s) / 2, s}, {0, s}}}},
        {'A', W, {{{k, 0}, {W - k, 0}, {W, k}, {W, H}, {W - s, H}, {W - s, a + s}, {s, a + s},
                   {s, H}, {0, H}, {0, k}},
                  {{s + q, s}, {W - s - q, s}, {W - s, s + q}, {W - s, a}, {s, a}, {s, s + q}}}},
        {'I', s, {{{0, 0}, {s, 0}, {s, H}, {0, H}}}},
        {'N', W, {{{0, 0}, {s + 1, 0}, {W - s, H - 6}, {W - s, 0}, {W, 0}, {W, H}, {W - s - 1, H},
                   {s, 6}, {s, H}, {0, H}}}},
    };
    // clang-format on
    return all;
}

const Glyph& glyphFor(char letter) {
    for (const Glyph& g : glyphs())
        if (g.letter == letter)
            return g;
    std::fprintf(stderr, "copperstar-gen-title: no glyph for '%c'\n", letter);
    std::exit(1);
}

// One line of lettering. Scales are pixels per design unit as fractions.
struct TitleLine {
    const char* text;
    int top; // first row of the letter faces
    int scaleXNum, scaleXDen;
    int scaleYNum, scaleYDen;
    int gap;   // pixels between letters
    int depth; // pixels of extrusion toward the lower right
};

constexpr int columnFirst = 9; // the lettering stays within columns 9-178
constexpr int columnLast = 178;

// Even-odd test of the centre of pixel (px, py) of a glyph placed at (0, 0). A design point
// (x, y) lies at pixel (x * sxN / sxD, y * syN / syD); both sides are compared on the common
// scale 2 * sxN * sxD (and likewise for y), so the test is exact.
bool insideGlyph(const Glyph& g, const TitleLine& line, int px, int py) {
    const int64_t cx = int64_t{2 * px + 1} * line.scaleXDen; // centre, in units * 2 * sxN
    const int64_t cy = int64_t{2 * py + 1} * line.scaleYDen;
    bool inside = false;
    for (const std::vector<Point>& contour : g.contours) {
        const std::size_t n = contour.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const int64_t xi = int64_t{2} * line.scaleXNum * contour[i].x;
            const int64_t yi = int64_t{2} * line.scaleYNum * contour[i].y;
            const int64_t xj = int64_t{2} * line.scaleXNum * contour[j].x;
            const int64_t yj = int64_t{2} * line.scaleYNum * contour[j].y;
            if ((yi > cy) == (yj > cy))
                continue;
            // Crossing to the right of the centre: cx < xi + (cy - yi) * (xj - xi) / (yj - yi).
            const int64_t lhs = (cx - xi) * (yj - yi);
            const int64_t rhs = (cy - yi) * (xj - xi);
            if (yj > yi ? lhs < rhs : lhs > rhs)
                inside = !inside;
        }
    }
    return inside;
}

int lineWidth(const TitleLine& line) {
    int total = 0;
    int count = 0;
    for (const char* p = line.text; *p != '\0'; ++p, ++count)
        total += glyphFor(*p).unitsWide * line.scaleXNum / line.scaleXDen;
    return total + (count - 1) * line.gap + line.depth;
}

using Canvas = std::array<uint8_t, width * rowsCarried>;

void drawLine(Canvas& canvas, const TitleLine& line) {
    constexpr int unset = 1000;
    // Face mask and extrusion depth of every pixel of the line's band.
    std::vector<int> depth(width * rowsCarried, unset);
    const int left = columnFirst + 1 + (columnLast - columnFirst - 2 - lineWidth(line)) / 2;
    int x0 = left;
    for (const char* p = line.text; *p != '\0'; ++p) {
        const Glyph& g = glyphFor(*p);
        const int wide = g.unitsWide * line.scaleXNum / line.scaleXDen;
        const int tall = 30 * line.scaleYNum / line.scaleYDen;
        for (int py = 0; py < tall; ++py)
            for (int px = 0; px < wide; ++px)
                if (insideGlyph(g, line, px, py))
                    depth[(line.top + py) * width + x0 + px] = 0;
        x0 += wide + line.gap;
    }
    // Extrusion: the face swept toward the lower right, one pixel per step.
    for (int d = 1; d <= line.depth; ++d)
        for (int y = rowsCarried - 1; y >= d; --y)
            for (int x = width - 1; x >= d; --x)
                if (depth[(y - d) * width + x - d] == 0 && depth[y * width + x] == unset)
                    depth[y * width + x] = d;
    // Colours: faces, the sides shaded by facing and depth, then the outline around it all.
    for (int y = 1; y < rowsCarried - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            const int d = depth[y * width + x];
            if (d == unset)
                continue;
            if (d == 0) {
                canvas[y * width + x] = face;
                continue;
            }
            // A side facing down keeps its depth along a row; one facing right along a column.
            const int leftDepth = depth[y * width + x - 1];
            const int aboveDepth = depth[(y - 1) * width + x];
            const bool facesDown = leftDepth == d || aboveDepth < d;
            // Both fade with depth; the sides facing right also darken down the letter.
            const int tall = 30 * line.scaleYNum / line.scaleYDen + line.depth;
            const int down = y - line.top; // 0 at the top of the letters
            const int shade = facesDown ? 13 - (d - 1) * 4 / line.depth - down * 2 / tall
                                        : 10 - (d - 1) * 3 / line.depth - down * 8 / tall;
            canvas[y * width + x] = static_cast<uint8_t>(shade < 1 ? 1 : shade);
        }
    for (int y = 1; y < rowsCarried - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            if (depth[y * width + x] != unset)
                continue;
            bool touches = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    touches = touches || depth[(y + dy) * width + x + dx] != unset;
            if (touches)
                canvas[y * width + x] = outline;
        }
}

std::vector<uint8_t> buildPicture() {
    std::vector<uint8_t> picture(pictureBytes, 0);
    const uint8_t header[headerBytes] = {'R',        'I', 'X', '3',  width & 0xFF,
                                         width >> 8, 200, 0,   0xAF, 0};
    for (int i = 0; i < headerBytes; ++i)
        picture[i] = header[i];
    for (int i = 0; i < 17; ++i)
        for (int k = 0; k < 3; ++k)
            picture[headerBytes + 3 * i + k] = pictureColours[i][k];

    Canvas canvas;
    canvas.fill(background);
    const TitleLine lines[] = {
        {"COPPER", 4, 1, 1, 26, 30, 4, 3},
        {"STAR", 45, 5, 4, 26, 30, 6, 3},
        {"INTRO", 91, 4, 5, 18, 30, 5, 3},
    };
    for (const TitleLine& line : lines)
        drawLine(canvas, line);
    for (int i = 0; i < width * rowsCarried; ++i)
        picture[headerBytes + paletteBytes + i] = canvas[i];
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: copperstar-gen-title <output title.rix>\n");
        return 2;
    }
    const std::vector<uint8_t> picture = buildPicture();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(picture.data()),
              static_cast<std::streamsize>(picture.size()));
    return out ? 0 : 1;
}
