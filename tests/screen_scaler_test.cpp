#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/screen_scaler.h"

namespace copperstar {
namespace {

struct Scaled {
    int width, height;
    std::vector<uint32_t> pixels;
};

Scaled scale(const std::vector<uint8_t>& frame, const std::array<uint32_t, 256>& colours, int width,
             int height) {
    ScreenScaler scaler;
    setScalerSize(scaler, width, height);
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

TEST(ScreenScaler, AChangedSourceAreaCoversEveryOutputPixelItChanges) {
    ScreenScaler scaler;
    setScalerSize(scaler, 1000, 750);
    std::vector<uint8_t> before(64000, 3);
    const std::array<uint32_t, 256> colours = greys();
    std::vector<uint32_t> old(1000 * 750);
    scaleFrame(scaler, before.data(), colours.data(), {0, 0, 1000, 750}, old.data(), 1000);
    for (PixelRect changed : {PixelRect{0, 0, 1, 1}, PixelRect{100, 40, 180, 120},
                              PixelRect{319, 199, 320, 200}, PixelRect{7, 0, 8, 200}}) {
        std::vector<uint8_t> after = before;
        for (int y = changed.y0; y < changed.y1; ++y)
            for (int x = changed.x0; x < changed.x1; ++x)
                after[std::size_t(y) * 320 + x] = 200;
        std::vector<uint32_t> fresh(1000 * 750);
        scaleFrame(scaler, after.data(), colours.data(), {0, 0, 1000, 750}, fresh.data(), 1000);
        const PixelRect area = scaledArea(scaler, changed);
        for (int y = 0; y < 750; ++y)
            for (int x = 0; x < 1000; ++x)
                if (fresh[std::size_t(y) * 1000 + x] != old[std::size_t(y) * 1000 + x]) {
                    ASSERT_TRUE(x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1)
                        << x << "," << y;
                }
        // And the area is drawn alone exactly as in the whole picture.
        std::vector<uint32_t> part(std::size_t(area.x1 - area.x0) * (area.y1 - area.y0));
        scaleFrame(scaler, after.data(), colours.data(), area, part.data(), area.x1 - area.x0);
        for (int y = area.y0; y < area.y1; ++y)
            for (int x = area.x0; x < area.x1; ++x)
                ASSERT_EQ(part[std::size_t(y - area.y0) * (area.x1 - area.x0) + (x - area.x0)],
                          fresh[std::size_t(y) * 1000 + x]);
    }
}

} // namespace
} // namespace copperstar
