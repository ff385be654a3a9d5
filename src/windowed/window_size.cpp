// The first window's size, its place on the display, and the integer scaling's factors.
#include "windowed/window_size.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace copperstar {

int unitWidth(const HostOptions&) {
    return 320;
}

int unitHeight(const HostOptions& options) {
    return options.squarePixels ? 200 : 240;
}

WindowSize firstWindowSize(const HostOptions& options, int roomWidth, int roomHeight) {
    const int unitW = unitWidth(options);
    const int unitH = unitHeight(options);
    const bool known = roomWidth > 0 && roomHeight > 0;
    if (options.windowWidth > 0 && options.windowHeight > 0) {
        WindowSize size{options.windowWidth, options.windowHeight, false};
        if (known && (size.width > roomWidth || size.height > roomHeight)) {
            // The same shape, as large as the room allows (in 64-bit: 16384 × 16384 sides).
            const bool byWidth =
                int64_t(roomWidth) * size.height <= int64_t(roomHeight) * size.width;
            if (byWidth) {
                size.height = int(int64_t(size.height) * roomWidth / size.width);
                size.width = roomWidth;
            } else {
                size.width = int(int64_t(size.width) * roomHeight / size.height);
                size.height = roomHeight;
            }
            size.width = std::max(size.width, windowMinWidth);
            size.height = std::max(size.height, windowMinHeight);
            size.clamped = true;
        }
        return size;
    }
    const int asked = options.scale > 0 ? options.scale : automaticScaleMax;
    int fits = asked;
    if (known)
        fits = std::clamp(std::min(roomWidth / unitW, roomHeight / unitH), 1, asked);
    return {fits * unitW, fits * unitH, options.scale > 0 && fits < asked};
}

std::string clampedWindowNote(const HostOptions& options, WindowSize size, int roomWidth,
                              int roomHeight) {
    const bool scaled = options.scale > 0;
    const int askedWidth = scaled ? options.scale * unitWidth(options) : options.windowWidth;
    const int askedHeight = scaled ? options.scale * unitHeight(options) : options.windowHeight;
    const bool shapeKept = scaled ||
                           int64_t(size.width) * askedHeight / askedWidth == size.height ||
                           int64_t(size.height) * askedWidth / askedHeight == size.width;
    char line[200];
    std::snprintf(line, sizeof line,
                  "copperstar: a window of %dx%d does not fit the display (%dx%d free): "
                  "it opens at %dx%d%s\n",
                  askedWidth, askedHeight, roomWidth, roomHeight, size.width, size.height,
                  shapeKept ? "" : ", as near its shape as 320x200 at least allows");
    return line;
}

int windowOrigin(int size, int areaStart, int areaSize) {
    return size <= areaSize ? areaStart + (areaSize - size) / 2 : areaStart;
}

IntegerFactors integerFactors(int outputWidth, int outputHeight, bool squarePixels) {
    const int maxAcross = std::max(outputWidth / 320, 1);
    const int maxDown = std::max(outputHeight / 200, 1);
    if (squarePixels) {
        const int k = std::min(maxAcross, maxDown);
        return {k, k};
    }
    // down / across = 1.2 is the 4:3 shape (200·down / 320·across = 3/4). For each height,
    // tallest first, the width nearest to that shape; the first that fits is taken. The
    // shapes are compared by ratio, in integers: a/b is nearer 6/5 than c/d when
    // max(5a, 6b) / min(5a, 6b) < max(5c, 6d) / min(5c, 6d).
    auto fartherThan = [](int64_t a, int64_t b, int64_t c, int64_t d) {
        const int64_t p = std::max(5 * a, 6 * b);
        const int64_t q = std::min(5 * a, 6 * b);
        const int64_t r = std::max(5 * c, 6 * d);
        const int64_t s = std::min(5 * c, 6 * d);
        return p * s > r * q;
    };
    for (int down = maxDown; down >= 1; --down) {
        const int lower = std::max(down * 5 / 6, 1);
        const int upper = lower + 1;
        const int across = fartherThan(down, lower, down, upper) ? upper : lower;
        if (across <= maxAcross)
            return {across, down};
    }
    return {1, 1};
}

PixelRect pictureArea(int outputWidth, int outputHeight, bool squarePixels, bool integerScaling) {
    int w = outputWidth;
    int h = outputHeight;
    if (integerScaling && outputWidth >= 320 && outputHeight >= 200) {
        const IntegerFactors k = integerFactors(outputWidth, outputHeight, squarePixels);
        w = 320 * k.across;
        h = 200 * k.down;
    } else {
        const int across = squarePixels ? 16 : 4;
        const int down = squarePixels ? 10 : 3;
        if (int64_t(outputWidth) * down >= int64_t(outputHeight) * across)
            w = outputHeight * across / down;
        else
            h = outputWidth * down / across;
    }
    const int x0 = (outputWidth - w) / 2;
    const int y0 = (outputHeight - h) / 2;
    return {x0, y0, x0 + w, y0 + h};
}

} // namespace copperstar
