#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "picture/screen_scaler.h"

namespace copperstar {
namespace {

struct Scaled {
    int width, height;
    std::vector<uint32_t> pixels;
};

Scaled scale(const std::vector<uint8_t>& frame, const std::array<uint32_t, 256>& colours, int width,
             int height, bool blend = true) {
    ScreenScaler scaler;
    setScalerSize(scaler, width, height, blend);
    Scaled out{width, height, std::vector<uint32_t>(std::size_t(width) * height, 0xDEADBEEF)};
    scaleFrame(scaler, frame.data(), colours.data(), {0, 0, width, height}, out.pixels.data(),
               width);
    return out;
}

std::array<uint32_t, 256> greys() {
    std::array<uint32_t, 256> c{};
    for (uint32_t i = 0; i < 256; ++i)
        c[i] = 0xFF000000u | i * 0x010101u;
    return c;
}

const int sizes[][2] = {{960, 720}, {320, 240}, {1280, 960}, {1000, 750}, {2880, 2160}};

TEST(ScreenScaler, EveryPixelKeepsAnEvenShareOfTheWindow) {
    // One lit column (or row) in a dark frame: its light, summed over the output, is the
    // same width whatever its position, as with a smooth fit of a whole-factor prescale.
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        for (int column : {0, 1, 100, 161, 318, 319}) {
            std::vector<uint8_t> frame(64000, 0);
            for (int y = 0; y < 200; ++y)
                frame[std::size_t(y) * 320 + column] = 255;
            const Scaled out = scale(frame, greys(), width, height);
            double light = 0;
            for (int x = 0; x < width; ++x)
                light += (out.pixels[std::size_t(height / 2) * width + x] & 0xFF) / 255.0;
            EXPECT_NEAR(light, width / 320.0, 0.2) << width << "x" << height << " col " << column;
        }
        for (int row : {0, 57, 199}) {
            std::vector<uint8_t> frame(64000, 0);
            for (int x = 0; x < 320; ++x)
                frame[std::size_t(row) * 320 + x] = 255;
            const Scaled out = scale(frame, greys(), width, height);
            double light = 0;
            for (int y = 0; y < height; ++y)
                light += (out.pixels[std::size_t(y) * width + width / 2] & 0xFF) / 255.0;
            EXPECT_NEAR(light, height / 200.0, 0.2) << width << "x" << height << " row " << row;
        }
    }
}

TEST(ScreenScaler, OneColouredAreasShowTheirExactColour) {
    // Left half one colour, right half another, each pixel a colour with all four bytes set.
    std::array<uint32_t, 256> colours{};
    colours[7] = 0x80FF1001u;
    colours[9] = 0x01EFFE7Fu;
    std::vector<uint8_t> frame(64000);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = (i % 320) < 160 ? 7 : 9;
    for (const auto& size : sizes) {
        const Scaled out = scale(frame, colours, size[0], size[1]);
        for (int y = 0; y < out.height; y += 7) {
            EXPECT_EQ(out.pixels[std::size_t(y) * out.width], colours[7]);
            EXPECT_EQ(out.pixels[std::size_t(y) * out.width + out.width - 1], colours[9]);
            for (int x = 0; x < out.width; ++x) {
                const uint32_t p = out.pixels[std::size_t(y) * out.width + x];
                // Left of the seam only the left colour, right of it only the right one; a
                // blend at most one pixel wide on it.
                const double seam = out.width / 2.0;
                if (x + 1 < seam) {
                    ASSERT_EQ(p, colours[7]) << x;
                } else if (x > seam) {
                    ASSERT_EQ(p, colours[9]) << x;
                }
            }
        }
    }
}

// The output pixel by its definition: the colours of the one or two source columns of its row
// tap's source rows, blended by the column weight, then the two rows by the row weight.
uint32_t referenceBlend(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF;
        const uint32_t cb = (b >> shift) & 0xFF;
        out |= ((ca * (256 - w) + cb * w) >> 8) << shift;
    }
    return out;
}

uint32_t referencePixel(const ScreenScaler& scaler, const std::vector<uint8_t>& frame,
                        const uint32_t* colours, int x, int y) {
    const ScaleTap col = scaler.columns[std::size_t(x)];
    const ScaleTap row = scaler.rows[std::size_t(y)];
    auto sample = [&](int r) {
        const uint8_t* line = frame.data() + r * 320;
        const uint32_t a = colours[line[col.first]];
        return col.weight != 0 ? referenceBlend(a, colours[line[col.first + 1]], col.weight) : a;
    };
    const uint32_t top = sample(row.first);
    return row.weight != 0 ? referenceBlend(top, sample(row.first + 1), row.weight) : top;
}

std::vector<uint8_t> noiseFrame(std::mt19937& random) {
    std::vector<uint8_t> frame(64000);
    for (auto& b : frame)
        b = uint8_t(random());
    return frame;
}

std::array<uint32_t, 256> noiseColours(std::mt19937& random) {
    std::array<uint32_t, 256> c{};
    for (auto& v : c)
        v = uint32_t(random());
    return c;
}

TEST(ScreenScaler, EveryOutputPixelIsItsTapsBlend) {
    // Noise in every channel (alpha too) at sizes with blends on both axes, whole and in part.
    std::mt19937 random(7);
    const std::vector<uint8_t> frame = noiseFrame(random);
    const std::array<uint32_t, 256> colours = noiseColours(random);
    for (const auto& size : sizes) {
        const Scaled out = scale(frame, colours, size[0], size[1]);
        ScreenScaler scaler;
        setScalerSize(scaler, size[0], size[1]);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                ASSERT_EQ(out.pixels[std::size_t(y) * out.width + x],
                          referencePixel(scaler, frame, colours.data(), x, y))
                    << size[0] << "x" << size[1] << " at " << x << "," << y;
    }
}

// Draws frame `before` whole, then only the changes to `after`: the picture must be `after`'s
// whole, and every pixel written must lie in one of the returned bands.
void checkChangedRows(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                      const std::array<uint32_t, 256>& colours, int width, int height, int maxBands,
                      bool blend = true) {
    const Scaled old = scale(before, colours, width, height, blend);
    const Scaled fresh = scale(after, colours, width, height, blend);
    std::array<ChangedRow, 200> changed{};
    for (int y = 0; y < 200; ++y)
        findChanges(after.data() + y * 320, before.data() + y * 320, changed[std::size_t(y)]);
    ScreenScaler scaler;
    setScalerSize(scaler, width, height, blend);
    // The window holds the old picture, as the display does.
    std::vector<uint32_t> out = old.pixels;
    std::vector<PixelRect> bands(static_cast<std::size_t>(maxBands));
    const int n = scaleChangedRows(scaler, after.data(), colours.data(), changed.data(), out.data(),
                                   width, bands.data(), maxBands);
    ASSERT_LE(n, maxBands);
    std::vector<bool> inBand(std::size_t(width) * height, false);
    for (int i = 0; i < n; ++i) {
        const PixelRect b = bands[std::size_t(i)];
        ASSERT_TRUE(b.x0 >= 0 && b.x0 < b.x1 && b.x1 <= width && b.y0 >= 0 && b.y0 < b.y1 &&
                    b.y1 <= height);
        if (i > 0) {
            ASSERT_GE(b.y0, bands[std::size_t(i - 1)].y1); // in order, whole rows, apart
        }
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                inBand[std::size_t(y) * width + x] = true;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            ASSERT_EQ(out[i], fresh.pixels[i]) << width << "x" << height << " at " << x << "," << y;
            if (fresh.pixels[i] != old.pixels[i]) {
                ASSERT_TRUE(inBand[i]) << "changed pixel " << x << "," << y << " outside the bands";
            }
        }
}

TEST(ScreenScaler, OnlyTheChangedRowsAreDrawnAndTheyMakeTheWholeNewPicture) {
    std::mt19937 random(11);
    const std::array<uint32_t, 256> colours = noiseColours(random);
    const std::vector<uint8_t> before = noiseFrame(random);
    // Changes of every shape: a block, single pixels at the corners and edges, many short runs
    // in one row (more than a row keeps), two rows that share output rows, nothing at all.
    std::vector<uint8_t> after = before;
    for (int y = 60; y < 140; ++y)
        for (int x = 150; x < 290; ++x)
            if ((x * 7 + y * 3) % 5 != 0) // holes, as a turning object leaves
                after[std::size_t(y) * 320 + x] ^= 0x55;
    for (const int pixel : {0, 319, 199 * 320, 63999, 100 * 320 + 160})
        after[std::size_t(pixel)] ^= 0xFF;
    for (int x = 3; x < 320; x += 20) // 16 runs far apart in row 20
        after[20 * 320 + std::size_t(x)] ^= 1;
    after[100 * 320 + 10] ^= 2;
    after[101 * 320 + 12] ^= 2;
    for (const auto& size : sizes)
        checkChangedRows(before, after, colours, size[0], size[1], 48);
    checkChangedRows(before, after, colours, 960, 720, 3);
    checkChangedRows(before, before, colours, 960, 720, 48);
    for (const auto& size : {std::array{1000, 750}, std::array{1280, 1000}})
        checkChangedRows(before, after, colours, size[0], size[1], 48, false);
}

// The nearest and integer pictures: no blending, each output pixel the source pixel under its
// centre, so whole-number factors give every source pixel the same block.
TEST(ScreenScaler, WithoutBlendingEveryPixelIsItsNearestSourcePixel) {
    std::mt19937 random(5);
    const std::array<uint32_t, 256> colours = noiseColours(random);
    const std::vector<uint8_t> frame = noiseFrame(random);
    for (const auto& size : {std::array{960, 600}, std::array{1280, 1000}, std::array{1000, 750},
                             std::array{333, 211}, std::array{320, 200}}) {
        const int w = size[0];
        const int h = size[1];
        const Scaled out = scale(frame, colours, w, h, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = (2 * x + 1) * 320 / (2 * w);
                const int sy = (2 * y + 1) * 200 / (2 * h);
                ASSERT_EQ(out.pixels[std::size_t(y) * w + x],
                          colours[frame[std::size_t(sy) * 320 + sx]])
                    << w << "x" << h << " at " << x << "," << y;
            }
    }
    // 4 x 5 blocks: the source pixel (x, y) fills columns 4x..4x+3 of rows 5y..5y+4.
    const Scaled blocks = scale(frame, colours, 1280, 1000, false);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1280; ++x)
            ASSERT_EQ(blocks.pixels[std::size_t(y) * 1280 + x],
                      colours[frame[std::size_t(y / 5) * 320 + x / 4]]);
}

// The renderer's nearest strips: source pixel s covers exactly the output pixels whose centre
// lies over it, along either axis, at any size (up to the largest window).
TEST(ScreenScaler, NearestStartsAreTheRangesOfTheSourcePixelUnderEachCentre) {
    for (const int source : {320, 200})
        for (const int output :
             {1, 199, 200, 201, 319, 320, 333, 525, 700, 750, 960, 1000, 1080, 1440, 16384}) {
            EXPECT_EQ(nearestStart(0, source, output), 0);
            EXPECT_EQ(nearestStart(source, source, output), output);
            for (int s = 0; s < source; ++s)
                for (int o = nearestStart(s, source, output);
                     o < nearestStart(s + 1, source, output); ++o)
                    ASSERT_EQ((2 * o + 1) * source / (2 * output), s)
                        << source << " on " << output << ", output " << o;
        }
}

TEST(ScreenScaler, ChangedRunsMergeWhenNearAndStayApartOtherwise) {
    struct Case {
        std::vector<std::array<int, 2>> added;
        std::vector<std::array<int, 2>> runs;
    };
    const int gap = runMergeGap;
    const Case cases[] = {
        {{{10, 20}}, {{10, 20}}},
        {{{10, 20}, {20 + gap, 40}}, {{10, 20}, {20 + gap, 40}}},             // just far enough
        {{{10, 20}, {19 + gap, 40}}, {{10, 40}}},                             // just near enough
        {{{50, 60}, {10, 20}, {100, 110}}, {{10, 20}, {50, 60}, {100, 110}}}, // kept in order
        {{{10, 20}, {50, 60}, {100, 110}, {15, 105}}, {{10, 110}}},           // one joins them all
        {{{10, 20}, {12, 14}}, {{10, 20}}},                                   // inside one
        {{{30, 30}}, {}},                                                     // empty
        {{{0, 1}, {319, 320}}, {{0, 1}, {319, 320}}},
    };
    for (const Case& c : cases) {
        ChangedRow row;
        for (const auto& a : c.added)
            noteChange(row, a[0], a[1]);
        ASSERT_EQ(row.count, int(c.runs.size()));
        for (int i = 0; i < row.count; ++i) {
            EXPECT_EQ(row.runs[std::size_t(i)].x0, c.runs[std::size_t(i)][0]);
            EXPECT_EQ(row.runs[std::size_t(i)].x1, c.runs[std::size_t(i)][1]);
        }
    }
    // A full row takes a further run into its nearest one; every change stays covered.
    ChangedRow row;
    for (int i = 0; i < maxRowRuns + 3; ++i)
        noteChange(row, i * 30, i * 30 + 2);
    ASSERT_EQ(row.count, maxRowRuns);
    for (int i = 0; i < maxRowRuns + 3; ++i) {
        bool covered = false;
        for (int r = 0; r < row.count; ++r)
            covered = covered || (row.runs[std::size_t(r)].x0 <= i * 30 &&
                                  row.runs[std::size_t(r)].x1 >= i * 30 + 2);
        EXPECT_TRUE(covered) << i;
    }
    for (int r = 1; r < row.count; ++r)
        EXPECT_GT(row.runs[std::size_t(r)].x0, row.runs[std::size_t(r - 1)].x1);
}

TEST(ScreenScaler, FoundChangesAreExactAtTheirEnds) {
    std::vector<uint8_t> was(320, 9);
    struct Case {
        std::vector<int> changedColumns;
        std::vector<std::array<int, 2>> runs;
    };
    const Case cases[] = {
        {{}, {}},
        {{0}, {{0, 1}}},
        {{319}, {{319, 320}}},
        {{7, 8}, {{7, 9}}},      // across two groups of eight
        {{3, 5, 13}, {{3, 14}}}, // gaps under the merge gap
        {{3, 3 + runMergeGap + 1}, {{3, 4}, {4 + runMergeGap, 5 + runMergeGap}}},
        {{100, 200, 300}, {{100, 101}, {200, 201}, {300, 301}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> now = was;
        for (int x : c.changedColumns)
            now[std::size_t(x)] = 1;
        ChangedRow row;
        findChanges(now.data(), was.data(), row);
        ASSERT_EQ(row.count, int(c.runs.size())) << c.changedColumns.size();
        for (int i = 0; i < row.count; ++i) {
            EXPECT_EQ(row.runs[std::size_t(i)].x0, c.runs[std::size_t(i)][0]);
            EXPECT_EQ(row.runs[std::size_t(i)].x1, c.runs[std::size_t(i)][1]);
        }
    }
}

// Pictures of any width: the last group of a row narrower than eight columns is compared as
// well; the copy becomes the picture, and the changed area is exactly the changed pixels' box.
TEST(ScreenScaler, ChangesOfPicturesOfAnySizeAreTakenWhole) {
    struct Case {
        int width, height;
        std::vector<std::array<int, 2>> changed; // x, y
        PixelRect area;
    };
    const Case cases[] = {
        {13, 4, {}, {0, 0, 0, 0}},
        {13, 4, {{12, 3}}, {12, 3, 13, 4}},      // the tail's last pixel only
        {13, 4, {{8, 0}, {2, 2}}, {2, 0, 9, 3}}, // the tail's first; a row between unchanged
        {5, 1, {{4, 0}}, {4, 0, 5, 1}},          // a row of one short group
        {2560, 3, {{0, 1}, {2559, 2}}, {0, 1, 2560, 3}}, // an enlarged GIF's width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << ", " << c.changed.size() << " changed");
        const std::size_t count = std::size_t(c.width) * std::size_t(c.height);
        std::vector<uint8_t> was(count, 4);
        std::vector<uint8_t> now = was;
        for (const auto& p : c.changed)
            now[std::size_t(p[1]) * std::size_t(c.width) + std::size_t(p[0])] = 9;
        std::vector<ChangedRow> rows(std::size_t(c.height));
        takeFrame(now.data(), was.data(), rows.data(), c.width, c.height);
        EXPECT_TRUE(was == now);
        const PixelRect area = changedArea(rows.data(), c.height);
        EXPECT_EQ(area.x0, c.area.x0);
        EXPECT_EQ(area.y0, c.area.y0);
        EXPECT_EQ(area.x1, c.area.x1);
        EXPECT_EQ(area.y1, c.area.y1);
    }
}

// A file's enlargement: every pixel repeated scale times across, and each output row the source
// row under its centre (with aspect 1.2 times as many rows), for pictures of any size.
TEST(ScreenScaler, AnEnlargedPictureRepeatsItsPixelsAndStretchesItsRows) {
    struct Case {
        int width, height;
        Enlargement enlargement;
        int outWidth, outHeight;
    };
    const Case cases[] = {
        {320, 200, {1, false}, 320, 200}, {320, 200, {3, false}, 960, 600},
        {320, 200, {1, true}, 320, 240},  {320, 200, {8, true}, 2560, 1920},
        {7, 5, {1, true}, 7, 6},          {256, 256, {2, true}, 512, 614},
        {5, 2, {4, true}, 20, 9},         {7, 5, {5, false}, 35, 25},
        {9, 4, {6, false}, 54, 24},       {13, 3, {7, true}, 91, 25},
    };
    std::mt19937 random(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " by " << c.enlargement.scale
                     << (c.enlargement.aspect ? " aspect" : ""));
        ASSERT_EQ(enlargedWidth(c.width, c.enlargement), c.outWidth);
        ASSERT_EQ(enlargedHeight(c.height, c.enlargement), c.outHeight);
        std::vector<uint8_t> from(std::size_t(c.width) * std::size_t(c.height));
        for (uint8_t& v : from)
            v = uint8_t(random());
        std::vector<uint8_t> to(std::size_t(c.outWidth) * std::size_t(c.outHeight) + 1, 0xA5);
        enlargePicture(from.data(), c.width, c.height, c.enlargement, to.data());
        for (int y = 0; y < c.outHeight; ++y) {
            const int sy = int((y + 0.5) * c.height / c.outHeight);
            for (int x = 0; x < c.outWidth; ++x)
                ASSERT_EQ(to[std::size_t(y) * std::size_t(c.outWidth) + std::size_t(x)],
                          from[std::size_t(sy) * std::size_t(c.width) +
                               std::size_t(x / c.enlargement.scale)])
                    << "at " << x << "," << y;
        }
        EXPECT_EQ(to.back(), 0xA5) << "written past the end";
    }
}

TEST(IntegerFactors, TheTallestPictureNearestTo4By3) {
    struct Case {
        int width, height;
        bool square;
        int across, down;
    };
    const Case cases[] = {
        {1920, 1080, false, 4, 5}, // 1280x1000
        {1600, 1200, false, 5, 6}, // exactly 4:3
        {3840, 2160, false, 8, 10}, {1280, 1024, false, 4, 5},
        {1366, 768, false, 3, 3}, // 960x600: nearer 4:3 than 640x600
        {960, 720, false, 3, 3},    {640, 480, false, 2, 2},
        {700, 1200, false, 2, 2},                            // a tall narrow window: not 2 x 6
        {320, 200, false, 1, 1},    {100, 100, false, 1, 1}, // below one picture: 1 x 1
        {1920, 1080, true, 5, 5},                            // square pixels: equal factors
        {3840, 2160, true, 10, 10}, {700, 1200, true, 2, 2},
    };
    for (const Case& c : cases) {
        const IntegerFactors k = integerFactors(c.width, c.height, c.square);
        EXPECT_EQ(k.across, c.across) << c.width << "x" << c.height << (c.square ? " square" : "");
        EXPECT_EQ(k.down, c.down) << c.width << "x" << c.height << (c.square ? " square" : "");
    }
}

// The picture's rectangle in a window or a video's frame: whole factors with integer scaling
// from 320x200 up, otherwise (and below that) the largest 4:3 or 16:10 rectangle; centred.
TEST(PictureArea, WholeFactorsOrTheLargestRectangleOfTheShapeCentred) {
    struct Case {
        int width, height;
        bool square, integer;
        PixelRect area;
    };
    const Case cases[] = {
        {1920, 1080, false, false, {240, 0, 1680, 1080}}, // 4:3 between bars at the sides
        {1000, 1000, false, false, {0, 125, 1000, 875}},  // and above and below
        {640, 480, false, false, {0, 0, 640, 480}},
        {1920, 1080, true, false, {96, 0, 1824, 1080}}, // 16:10
        {1920, 1080, false, true, {320, 40, 1600, 1040}},
        {1920, 1080, true, true, {160, 40, 1760, 1040}},
        {333, 211, false, true, {6, 5, 326, 205}}, // once, the odd pixel to the right and below
        {319, 240, false, true, {0, 0, 319, 239}}, // below 320 wide: as without integer scaling
    };
    for (const Case& c : cases) {
        const PixelRect r = pictureArea(c.width, c.height, c.square, c.integer);
        const std::string shown = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  (c.square ? " square" : "") + (c.integer ? " integer" : "");
        EXPECT_EQ(r.x0, c.area.x0) << shown;
        EXPECT_EQ(r.y0, c.area.y0) << shown;
        EXPECT_EQ(r.x1, c.area.x1) << shown;
        EXPECT_EQ(r.y1, c.area.y1) << shown;
    }
}

} // namespace
} // namespace copperstar
