/*
 * Chooses the first window's size and origin by arithmetic alone. An explicit size wins, shrunk to
 * the room if needed; otherwise the unit size is multiplied by the largest whole scale that fits.
 * Room that is not positive counts as unknown and limits nothing.
 */
#include "desktop/window_size.h"

#include <algorithm>
#include <cstdint>

namespace copperstar {

int unitWidth(const DesktopOptions&) {
    return 320;
}

int unitHeight(const DesktopOptions& options) {
    return options.squarePixels ? 200 : 240;
}

WindowSize firstWindowSize(const DesktopOptions& options, int roomWidth, int roomHeight) {
    const int unitW = unitWidth(options);
    const int unitH = unitHeight(options);
    const bool known = roomWidth > 0 && roomHeight > 0;
    if (options.windowWidth > 0 && options.windowHeight > 0) {
        WindowSize size{options.windowWidth, options.windowHeight, false};
        if (known && (size.width > roomWidth || size.height > roomHeight)) {
            // The same shape, as large as the room allows (in 64-bit: 16384 × 16384 sides).
            const bool byWidth =
                int64_t(roomWidth) * size.height <= int64_t(roomHeight) * size.width;
            // For 1600 × 1000 in a room of 800 × 600, 800000 <= 960000 picks the width, giving 800
            // × 500.
            if (byWidth) {
                size.height = int(int64_t(size.height) * roomWidth / size.width);
                size.width = roomWidth;
            } else {
                size.width = int(int64_t(size.width) * roomHeight / size.height);
                size.height = roomHeight;
            }
            // The minimum wins over both the room and the shape.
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

// Centres the window, or aligns it with the area's start when it is larger, keeping its top left
// corner in view.
int windowOrigin(int size, int areaStart, int areaSize) {
    return size <= areaSize ? areaStart + (areaSize - size) / 2 : areaStart;
}

} // namespace copperstar
