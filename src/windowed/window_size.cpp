// The first window's size and its place on the display.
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

WindowSize firstWindowSize(const HostOptions& options, int roomWidth, int roomHeight, int dpi) {
    const int unitW = unitWidth(options);
    const int unitH = unitHeight(options);
    const bool known = roomWidth > 0 && roomHeight > 0;
    // A dpi of 0 or less would leave the window no size; with the floor of 24, a side of 640 still
    // comes to 160.
    dpi = std::max(dpi, 96 / 4);
    if (options.windowWidth > 0 && options.windowHeight > 0) {
        WindowSize size{int(int64_t(options.windowWidth) * dpi / 96),
                        int(int64_t(options.windowHeight) * dpi / 96), false};
        if (known && (size.width > roomWidth || size.height > roomHeight)) {
            // The same shape, as large as the room allows (in 64-bit: 16384 × 16384 sides).
            const bool byWidth =
                int64_t(roomWidth) * size.height <= int64_t(roomHeight) * size.width;
            // The side that runs out of room first sets the scale. For 1600x900 in a room of
            // 1000x700, 900000 <= 1120000 picks the width, giving 1000x562. The other side must be
            // computed first, since it divides by the size not yet overwritten.
            if (byWidth) {
                size.height = int(int64_t(size.height) * roomWidth / size.width);
                size.width = roomWidth;
            } else {
                size.width = int(int64_t(size.width) * roomHeight / size.height);
                size.height = roomHeight;
            }
            // Applied after the fit, so a very long or thin window can lose its shape here, and in
            // a tiny room it can still be larger than the room.
            size.width = std::max(size.width, windowMinWidth);
            size.height = std::max(size.height, windowMinHeight);
            size.clamped = true;
        }
        return size;
    }
    // Multiplying before dividing keeps the fraction until the end: 3 at 144 dpi gives 4, not 3.
    // At least 1 also keeps the bounds of the clamp below in order.
    const int asked =
        std::max(1, (options.scale > 0 ? options.scale : automaticScaleMax) * dpi / 96);
    int fits = asked;
    if (known)
        fits = std::clamp(std::min(roomWidth / unitW, roomHeight / unitH), 1, asked);
    // An automatic size never counts as clamped, so it brings no note.
    return {fits * unitW, fits * unitH, options.scale > 0 && fits < asked};
}

std::string clampedWindowNote(const HostOptions& options, WindowSize size, int roomWidth,
                              int roomHeight) {
    const bool scaled = options.scale > 0;
    const int askedWidth = scaled ? options.scale * unitWidth(options) : options.windowWidth;
    const int askedHeight = scaled ? options.scale * unitHeight(options) : options.windowHeight;
    // Fitting rounds one side down, so the check is tried from both sides: for 1600x900 shown at
    // 1000x562 the height matches, while the width would come back as 999. Without a scale the
    // asked sides are divisors and must not be 0.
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

FirstWindow planFirstWindow(const HostOptions& options, const DisplayArea* displays, int count,
                            int fallback) {
    FirstWindow first;
    count = std::max(count, 0);
    // The inner max keeps the clamp's bounds in order when the list is empty.
    fallback = std::clamp(fallback, 0, std::max(count - 1, 0));
    first.display = options.display > 0 ? options.display - 1 : fallback;
    if (first.display >= count) {
        char line[120];
        std::snprintf(line, sizeof line,
                      "copperstar: there is no display %d (%d found): the window opens on the "
                      "first\n",
                      options.display, count);
        first.notes = line;
        first.display = fallback;
    }
    // With an empty list the area stays all 0, which firstWindowSize takes as room not known.
    if (first.display < count)
        first.area = displays[first.display];
    const DisplayArea& a = first.area;
    const int roomWidth = a.width - a.decorationWidth;
    const int roomHeight = a.height - a.decorationHeight;
    first.size = firstWindowSize(options, roomWidth, roomHeight, a.dpi);
    if (first.size.clamped)
        first.notes += clampedWindowNote(options, first.size, roomWidth, roomHeight);
    // The decorations taken off for the room are added back, because the outer frame is what gets
    // centred.
    first.x = windowOrigin(first.size.width + a.decorationWidth, a.x, a.width);
    first.y = windowOrigin(first.size.height + a.decorationHeight, a.y, a.height);
    return first;
}

} // namespace copperstar
