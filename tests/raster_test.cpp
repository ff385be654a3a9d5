#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/frame_buffer.h"
#include "raster/edge_scan.h"
#include "raster/rasterizer.h"
#include "raster/step_table.h"
#include "support/plain_face.h"

namespace {

using namespace copperstar;

constexpr int32_t staleEntry = 0x5A5A5A5A; // what earlier faces left in the tables
constexpr uint8_t unwritten = 0xEE;        // back-buffer bytes no face has written

constexpr int32_t halves(int count) {
    return count * 32768;
} // count / 2 pixels, 16.16
constexpr int32_t pixels(int column) {
    return column * 65536;
}

DrawFace makeFace(DrawCorner a, DrawCorner b, DrawCorner c) {
    return DrawFace{3, 1, {a, b, c}};
}

const int16_t* stepTable() {
    static const std::vector<int16_t> table = [] {
        std::vector<int16_t> t(stepTableEntries);
        buildStepTable(t.data());
        return t;
    }();
    return table.data();
}

void fillTables(EdgeTables& tables, int32_t value) {
    for (int i = 0; i < edgeTableLines; ++i) {
        tables.leftX[i] = tables.rightX[i] = value;
        tables.leftUV[i] = tables.rightUV[i] = uint32_t(value);
    }
}

void expectTablesEqual(const EdgeTables& actual, const EdgeTables& expected) {
    int reported = 0;
    auto compare = [&](const char* name, const auto* a, const auto* e) {
        for (int i = 0; i < edgeTableLines && reported < 6; ++i) {
            if (uint32_t(a[i]) != uint32_t(e[i])) {
                ADD_FAILURE() << name << " at line " << i + edgeTableFirstLine << ": 0x" << std::hex
                              << uint32_t(a[i]) << ", expected 0x" << uint32_t(e[i]);
                ++reported;
            }
        }
    };
    compare("leftX", actual.leftX, expected.leftX);
    compare("rightX", actual.rightX, expected.rightX);
    compare("leftUV", actual.leftUV, expected.leftUV);
    compare("rightUV", actual.rightUV, expected.rightUV);
}

void setMark(EdgeTables& tables, int line) {
    tables.rightX[edgeIndex(line)] = endMarkRightX;
    tables.leftX[edgeIndex(line)] = endMarkLeftX;
}

// Tables, back buffer and map are allocated at their exact sizes so that a store outside them is
// caught by AddressSanitizer, and start out holding stale values.
struct Raster : ::testing::Test {
    std::unique_ptr<EdgeTables> edges = std::make_unique<EdgeTables>();
    std::vector<uint8_t> backBuffer = std::vector<uint8_t>(frameBufferBytes, unwritten);
    std::vector<uint8_t> map = std::vector<uint8_t>(65536, 1);

    Raster() { fillTables(*edges, staleEntry); }

    RasterTarget target() { return {backBuffer.data(), stepTable(), map.data()}; }
    void draw(const DrawFace& face) { drawTriangle(face, *edges, target()); }
    void scan(DrawCorner p, DrawCorner q) { scanEdge(p, q, *edges, stepTable()); }
    uint8_t pixel(int column, int row) const { return backBuffer[std::size_t(row * 320 + column)]; }

    // Every texel tells its row: the integer byte of u plus 128.
    void mapRowNumbers() {
        for (std::size_t a = 0; a < map.size(); ++a)
            map[a] = uint8_t(a >> 8);
    }

    // "first-last" of the written columns of a row, "" if none; "gap" if not one run.
    std::string span(int row) const {
        int first = -1, last = -1;
        for (int c = 0; c < 320; ++c) {
            if (pixel(c, row) == unwritten)
                continue;
            if (first < 0)
                first = c;
            else if (c != last + 1)
                return "gap";
            last = c;
        }
        return first < 0 ? "" : std::to_string(first) + "-" + std::to_string(last);
    }

    void setSpan(int line, int left, int right, uint32_t leftUV, uint32_t rightUV) {
        edges->leftX[edgeIndex(line)] = pixels(left) + 32768;
        edges->rightX[edgeIndex(line)] = pixels(right) + 32768;
        edges->leftUV[edgeIndex(line)] = leftUV;
        edges->rightUV[edgeIndex(line)] = rightUV;
    }
};

// ---- Edge scanning ----

struct EdgeCase {
    const char* name;
    DrawCorner p, q;
    bool right;               // right tables (runs down) or left (runs up)
    int firstLine;            // upper corner's line
    std::vector<int32_t> x;   // 16.16, per line from firstLine
    std::vector<uint32_t> uv; // packed u:v per line; empty: all 0
};

TEST_F(Raster, ScanEdgeStoresItsLinesAndMarksOnly) {
    std::vector<int32_t> upward; // (20, 30) up to (10, 10): 10.5 + 0.5 per line
    for (int i = 0; i < 20; ++i)
        upward.push_back(halves(21 + i));
    const std::vector<uint32_t> alongEdge = {packUV(0, 0), packUV(192, 64), packUV(384, 128),
                                             packUV(576, 192)};
    const EdgeCase cases[] = {
        {"prestep right-going",
         {10, 0, 0, 0},
         {14, 2, 0, 0},
         true,
         0,
         {halves(25), halves(29)},
         {}},
        {"left-going never prestepped",
         {14, 0, 0, 0},
         {10, 2, 0, 0},
         true,
         0,
         {halves(29), halves(25)},
         {}},
        {"dx = dy prestepped", {10, 0, 0, 0}, {12, 2, 0, 0}, true, 0, {halves(23), halves(25)}, {}},
        {"dx < dy not prestepped",
         {10, 0, 0, 0},
         {11, 2, 0, 0},
         true,
         0,
         {halves(21), halves(22)},
         {}},
        {"upward from its upper end", {20, 30, 0, 0}, {10, 10, 0, 0}, false, 10, upward, {}},
        {"u 3.0 v 1.0 over 4 lines",
         {10, 0, 0, 0},
         {10, 4, 0x0300, 0x0100},
         true,
         0,
         {halves(21), halves(21), halves(21), halves(21)},
         alongEdge},
        {"u 3.996 steps like 3.0",
         {10, 0, 0, 0},
         {10, 4, 0x03FF, 0x0100},
         true,
         0,
         {halves(21), halves(21), halves(21), halves(21)},
         alongEdge},
        {"prestep moves u:v too",
         {10, 0, 0x0100, 0x0200},
         {14, 2, 0x0300, 0x0200},
         true,
         0,
         {halves(25), halves(29)},
         {packUV(0x0200, 0x0200), packUV(0x0300, 0x0200)}},
        // Up from u 3.0, v −1.0 to u 1.0, v 1.0: steps +1.0 and −1.0 per line, and the v
        // addition 0x0100 + 0xFF00 carries into u.
        {"upward u:v negated",
         {10, 2, 0x0300, -0x0100},
         {10, 0, 0x0100, 0x0100},
         false,
         0,
         {halves(21), halves(21)},
         {packUV(0x0100, 0x0100), packUV(0x0201, 0x0000)}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fillTables(*edges, staleEntry);
        EdgeTables expected;
        fillTables(expected, staleEntry);
        int32_t* x = c.right ? expected.rightX : expected.leftX;
        uint32_t* uv = c.right ? expected.rightUV : expected.leftUV;
        for (std::size_t i = 0; i < c.x.size(); ++i) {
            x[edgeIndex(c.firstLine + int(i))] = c.x[i];
            uv[edgeIndex(c.firstLine + int(i))] = c.uv.empty() ? 0 : c.uv[i];
        }
        if (c.right)
            setMark(expected, c.firstLine + int(c.x.size()));
        scan(c.p, c.q);
        expectTablesEqual(*edges, expected);
    }
}

TEST_F(Raster, HorizontalEdgeWritesNothing) {
    scan({10, 40, 0, 0}, {90, 40, 0x1000, 0x1000});
    EdgeTables expected;
    fillTables(expected, staleEntry);
    expectTablesEqual(*edges, expected);
}

// u step 0, v step −16 (−1.0 over 16 lines): the low half's carry reaches u.
TEST_F(Raster, PackedAdditionCarriesFromVIntoU) {
    scan({10, 0, 0x0100, 0x0100}, {10, 16, 0x0100, 0x0000});
    EXPECT_EQ(edges->rightUV[edgeIndex(0)], packUV(0x0100, 0x0100));
    EXPECT_EQ(edges->rightUV[edgeIndex(1)], packUV(0x0101, 0x00F0));
    EXPECT_EQ(edges->rightUV[edgeIndex(15)], packUV(0x010F, 0x0010));
}

// Edges reaching past lines −201 or 398 store only the lines the tables hold, with the running
// values each line would have had.
TEST_F(Raster, EdgesBeyondTheTablesStoreOnlyTheirLines) {
    EdgeTables expected;
    fillTables(expected, staleEntry);
    // Up from (100, 100) to (0, −300), u 100.0 to 0: x step 0.25, u step 64 (100.0 / 400 lines).
    scan({100, 100, 0x6400, 0}, {0, -300, 0, 0});
    for (int line = edgeTableFirstLine; line < 100; ++line) {
        const int k = line + 300;
        expected.leftX[edgeIndex(line)] = halves(1) + k * 16384;
        expected.leftUV[edgeIndex(line)] = packUV(int16_t(k * 64), 0);
    }
    // Down from (10, 300) to (10, 500): lines 300 to 398, the mark at 500 falls outside.
    scan({10, 300, 0, 0}, {10, 500, 0, 0});
    for (int line = 300; line <= edgeTableLastLine; ++line) {
        expected.rightX[edgeIndex(line)] = halves(21);
        expected.rightUV[edgeIndex(line)] = 0;
    }
    expectTablesEqual(*edges, expected);
}

// ---- Set-up ----

// Corners on lines 50, 50, 80: corner 0 is the top, 0 → 1 is skipped, 1 → 2 goes into the right
// tables and 2 → 0 into the left ones from corner 0.
TEST_F(Raster, TieForTheTopKeepsTheEarlierCorner) {
    draw(makeFace({100, 50, 0x1000, 0x0800}, {140, 50, 0x3000, 0x0800}, {100, 80, 0x1000, 0x2600}));
    EdgeTables expected;
    fillTables(expected, staleEntry);
    // Right: x step −40 / 30 = −87,381; u step −32.0 / 30 = −273, v step 30.0 / 30 = 256.
    // Left: x fixed at 100.5, v step 256.
    for (int i = 0; i < 30; ++i) {
        const int line = 50 + i;
        expected.rightX[edgeIndex(line)] = halves(281) - i * 87381;
        expected.rightUV[edgeIndex(line)] =
            packUV(0x3000, 0x0800) + uint32_t(i) * packUV(-273, 256);
        expected.leftX[edgeIndex(line)] = halves(201);
        expected.leftUV[edgeIndex(line)] = packUV(0x1000, 0x0800) + uint32_t(i) * packUV(0, 256);
    }
    setMark(expected, 80);
    setMark(expected, 200);
    expectTablesEqual(*edges, expected);
    EXPECT_EQ(span(50), "100-140");
    EXPECT_EQ(span(79), "100-101");
    EXPECT_EQ(span(80), "");
}

TEST_F(Raster, FacesWhollyOffTheScreenLeaveEverythingUntouched) {
    const DrawFace faces[] = {
        makeFace({-10, 10, 0, 0}, {-1, 20, 0, 0}, {-5, 30, 0, 0}),     // left of column 0
        makeFace({320, 10, 0, 0}, {400, 20, 0, 0}, {330, 30, 0, 0}),   // right of column 319
        makeFace({10, -10, 0, 0}, {20, -1, 0, 0}, {15, -30, 0, 0}),    // above line 0
        makeFace({10, 200, 0, 0}, {20, 210, 0, 0}, {15, 205, 0, 0}),   // top on line 200
        makeFace({10, 300, 0, 0}, {-20, 250, 0, 0}, {400, 220, 0, 0}), // top below the screen
    };
    EdgeTables stale;
    fillTables(stale, staleEntry);
    for (const DrawFace& face : faces) {
        draw(face);
        expectTablesEqual(*edges, stale);
    }
    EXPECT_EQ(backBuffer, std::vector<uint8_t>(frameBufferBytes, unwritten));
}

TEST_F(Raster, TopOnLine199IsDrawn) {
    draw(makeFace({100, 199, 0, 0}, {110, 210, 0, 0}, {100, 210, 0, 0}));
    EXPECT_EQ(span(199), "100-100");
    EXPECT_EQ(span(198), "");
}

// Scanned from line −10, drawn from line 0 with the values the scan reached there.
TEST_F(Raster, FaceAboveTheScreenIsDrawnFromLine0) {
    draw(makeFace({100, -10, 0, 0}, {120, 20, 0, 0}, {100, 20, 0, 0}));
    EXPECT_EQ(edges->rightX[edgeIndex(-10)], halves(201));
    EXPECT_EQ(edges->leftX[edgeIndex(-10)], halves(201));
    EXPECT_EQ(span(0), "100-107"); // 100.5 + 10 · 43,690 / 65,536
    EXPECT_EQ(span(19), "100-119");
    EXPECT_EQ(span(20), "");
}

// Scanned down to line 249 with marks at 250; the closing mark stops the drawing at line 199.
TEST_F(Raster, FaceBelowTheScreenIsDrawnDownToLine199) {
    std::memset(backBuffer.data(), unwritten, backBuffer.size());
    draw(makeFace({100, 150, 0, 0}, {150, 250, 0, 0}, {100, 250, 0, 0}));
    EXPECT_EQ(edges->rightX[edgeIndex(249)], halves(300)); // 100.5 + 99 · 0.5
    EXPECT_EQ(edges->leftX[edgeIndex(249)], halves(201));
    EXPECT_EQ(edges->rightX[edgeIndex(250)], endMarkRightX);
    EXPECT_EQ(edges->leftX[edgeIndex(250)], endMarkLeftX);
    EXPECT_EQ(edges->rightX[edgeIndex(200)], endMarkRightX);
    EXPECT_EQ(edges->leftX[edgeIndex(200)], endMarkLeftX);
    EXPECT_EQ(span(150), "100-100");
    EXPECT_EQ(span(199), "100-125");
    EXPECT_EQ(span(149), "");
}

// Top corner 2; the right side bends at (228, 73), whose leftX mark the left side overwrites.
// The two sides cross on line 76, one line above the lowest corner.
TEST_F(Raster, FaceEndsWhereItsSidesCross) {
    draw(makeFace({228, 73, 0, 0}, {231, 77, 0, 0}, {209, 69, 0, 0}));
    const char* spans[] = {"212-214", "215-219", "217-223", "220-228",
                           "223-228", "226-229", "228-230"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(span(69 + i), spans[i]) << "line " << 69 + i;
    EXPECT_EQ(edges->rightX[edgeIndex(76)] >> 16, 230);
    EXPECT_EQ(edges->leftX[edgeIndex(76)] >> 16, 231);
    EXPECT_EQ(span(76), "");
    EXPECT_EQ(span(77), "");
    EXPECT_EQ(span(68), "");
}

// All three corners on one line: no edge is scanned, and the stale entries at that line are not
// filled as if they were the face's.
TEST_F(Raster, FaceOnOneLineDrawsNothing) {
    setSpan(100, 10, 20, 0, 0);
    setMark(*edges, 101);
    const EdgeTables before = *edges;
    draw(makeFace({50, 100, 0, 0}, {60, 100, 0, 0}, {70, 100, 0, 0}));
    expectTablesEqual(*edges, before);
    EXPECT_EQ(span(100), "");
}

// Faces reaching past lines −201 and 398 pass the rejection tests; their visible lines are drawn
// from the values the scan reached.
TEST_F(Raster, FacesPastTheTablesLinesAreDrawnOnScreen) {
    draw(makeFace({100, -300, 0, 0}, {150, 50, 0, 0}, {100, 50, 0, 0}));
    EXPECT_EQ(span(0), "100-143"); // 100.5 + 300 · 9,362 / 65,536
    EXPECT_EQ(span(49), "100-150");
    EXPECT_EQ(span(50), "");

    std::memset(backBuffer.data(), unwritten, backBuffer.size());
    draw(makeFace({100, 150, 0, 0}, {150, 500, 0, 0}, {100, 500, 0, 0}));
    EXPECT_EQ(edges->rightX[edgeIndex(398)], halves(201) + 248 * 9362);
    EXPECT_EQ(span(150), "100-100");
    EXPECT_EQ(span(199), "100-107");
}

// Faces cut by the left or right screen border write only their row's columns 0 to 319, and
// those exactly as the same face moved 64 columns onto the screen.
TEST_F(Raster, SpansAreClippedToTheRow) {
    for (std::size_t a = 0; a < map.size(); ++a)
        map[a] = uint8_t((a >> 8) * 7 + (a & 0xFF) * 13);
    auto moved = [](DrawFace face, int16_t by) {
        for (DrawCorner& c : face.corners)
            c.screenX = int16_t(c.screenX + by);
        return face;
    };
    struct Case {
        const char* name;
        DrawFace face;
        int16_t shift; // onto the screen
        int firstRow, lastRow;
    };
    const Case cases[] = {
        {"left border on line 0",
         makeFace({-40, 0, 0x0A00, -0x1400}, {40, 0, 0x3200, 0x1E00}, {-40, 50, -0x1E00, 0x0500}),
         64, 0, 49},
        {"right border down to line 199",
         makeFace({290, 170, 0x0A00, -0x1400}, {350, 170, 0x3200, 0x1E00},
                  {290, 230, -0x1E00, 0x0500}),
         -64, 170, 199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(backBuffer.data(), unwritten, backBuffer.size());
        draw(moved(c.face, c.shift));
        const std::vector<uint8_t> reference = backBuffer;
        std::memset(backBuffer.data(), unwritten, backBuffer.size());
        draw(c.face);
        for (int row = 0; row < 200; ++row) {
            for (int column = 0; column < 320; ++column) {
                const int from = column + c.shift;
                const bool inFace = row >= c.firstRow && row <= c.lastRow;
                const uint8_t expected = inFace && from >= 0 && from < 320
                                             ? reference[std::size_t(row * 320 + from)]
                                             : unwritten;
                ASSERT_EQ(pixel(column, row), expected) << "column " << column << " row " << row;
            }
        }
    }
}

// drawTriangle takes shorter ways for small faces on the screen and for faces whose spans stay
// on the screen. Faces of every size, on and off the screen, drawn one after another over what
// the earlier ones left, must leave the tables and the pixels exactly as the plain steps do.
TEST_F(Raster, DrawTriangleMatchesItsPlainSteps) {
    for (std::size_t a = 0; a < map.size(); ++a)
        map[a] = uint8_t((a >> 8) * 7 + (a & 0xFF) * 13);
    auto reference = std::make_unique<EdgeTables>(*edges);
    std::vector<uint8_t> referenceBuffer = backBuffer;
    const RasterTarget referenceTarget{referenceBuffer.data(), stepTable(), map.data()};

    std::mt19937 random(16);
    struct Spread {
        int centreX, centreY, reach; // corners within reach of the centre
    };
    const Spread spreads[] = {
        {240, 100, 25},  // the ring's size, on the screen
        {160, 100, 70},  // up to 140 columns wide: some spans need the division
        {10, 190, 40},   // across the left border and the bottom
        {310, -190, 60}, // across the right border, the top and line −201
        {160, 100, 600}, // past the tables' lines
        {0, 0, 32767},   // differences that wrap
    };
    for (int n = 0; n < 3000; ++n) {
        const Spread& s = spreads[n % 6];
        std::uniform_int_distribution<int> offset(-s.reach, s.reach);
        std::uniform_int_distribution<int> coordinate(-32768, 32767);
        DrawFace face = makeFace({}, {}, {});
        for (DrawCorner& c : face.corners) {
            c.screenX = int16_t(std::clamp(s.centreX + offset(random), -32768, 32767));
            c.screenY = int16_t(std::clamp(s.centreY + offset(random), -32768, 32767));
            c.envU = int16_t(coordinate(random));
            c.envV = int16_t(coordinate(random));
        }
        if (n % 7 == 0) // some faces with two or three corners on one line
            face.corners[n % 3].screenY = face.corners[(n + 1) % 3].screenY;
        SCOPED_TRACE(::testing::Message()
                     << "face " << n << ": (" << face.corners[0].screenX << ", "
                     << face.corners[0].screenY << ") (" << face.corners[1].screenX << ", "
                     << face.corners[1].screenY << ") (" << face.corners[2].screenX << ", "
                     << face.corners[2].screenY << ")");
        draw(face);
        drawByPlainSteps(face, *reference, referenceTarget);
        expectTablesEqual(*edges, *reference);
        ASSERT_EQ(backBuffer, referenceBuffer);
        if (::testing::Test::HasFailure())
            return;
    }
}

// ---- Span filling ----

// One-pixel spans show the texel of the left end: row 128 + u byte, column 128 + v byte, as one
// 16-bit addition of 0x8080.
TEST_F(Raster, TexelAddress) {
    struct Case {
        int16_t u, v;
        int row, column;
    };
    const Case cases[] = {
        {0x0000, 0x0000, 128, 128}, {0x0100, -0x0100, 130, 127}, {-0x0100, 0x0000, 127, 128},
        {-0x8000, -0x0100, 1, 127}, {0x01FF, 0x0000, 129, 128},  {0x0100, 0x0000, 129, 128},
        {0x0000, 0x00FF, 128, 128}, {0x7F00, 0x7F00, 255, 255},  {-0x0100, -0x0100, 128, 127},
    };
    setMark(*edges, 11);
    for (const Case& c : cases) {
        std::fill(map.begin(), map.end(), uint8_t(0));
        map[std::size_t(c.row * 256 + c.column)] = 0xAB;
        setSpan(10, 50, 50, packUV(c.u, c.v), packUV(int16_t(c.u + 0x4000), c.v));
        fillSpans(*edges, target(), 10, 10 * 320);
        EXPECT_EQ(pixel(50, 10), 0xAB) << "u 0x" << std::hex << c.u << " v 0x" << c.v;
    }
    EXPECT_EQ(span(10), "50-50");
}

TEST_F(Raster, SpanStepsAndTheirCarry) {
    mapRowNumbers();
    // u 0 to 8.0 over 4 pixels: the divisor is the count, step 2.0, the last pixel falls short.
    setSpan(5, 0, 3, packUV(0, 0), packUV(0x0800, 0));
    // u stays 1.996, v 1.0 to 0 over 16 pixels: v step −16, whose carry lifts u to 2.0 at once.
    setSpan(6, 100, 115, packUV(0x01FF, 0x0100), packUV(0x01FF, 0x0000));
    // 200 pixels, u 0 to 100.0: step 128, by division beyond the table's rows.
    setSpan(7, 0, 199, packUV(0, 0), packUV(0x6400, 0));
    // A width that reads as negative in 16 bits is skipped; the next line is still drawn.
    setSpan(8, -20000, 20000, 0, 0);
    setSpan(9, 5, 6, 0, 0);
    setMark(*edges, 10);
    fillSpans(*edges, target(), 5, 5 * 320);

    const int line5[] = {128, 130, 132, 134};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(pixel(c, 5), line5[c]) << "column " << c;
    EXPECT_EQ(span(5), "0-3");
    EXPECT_EQ(pixel(100, 6), 129);
    EXPECT_EQ(pixel(101, 6), 130);
    EXPECT_EQ(pixel(115, 6), 130);
    const int line7[][2] = {{0, 128}, {1, 128}, {2, 129}, {101, 178}, {199, 227}};
    for (const auto& [column, row] : line7)
        EXPECT_EQ(pixel(column, 7), row) << "column " << column;
    EXPECT_EQ(span(8), "");
    EXPECT_EQ(span(9), "5-6");
    EXPECT_EQ(span(10), "");
}

TEST_F(Raster, TexelZeroIsWrittenLikeAnyOther) {
    std::fill(map.begin(), map.end(), uint8_t(0));
    draw(makeFace({20, 20, 0, 0}, {30, 25, 0x1000, 0}, {20, 30, 0, 0x1000}));
    int written = 0;
    for (int row = 20; row < 30; ++row)
        for (int column = 20; column <= 30; ++column)
            if (pixel(column, row) != unwritten) {
                EXPECT_EQ(pixel(column, row), 0);
                ++written;
            }
    EXPECT_GT(written, 0);
}

} // namespace
