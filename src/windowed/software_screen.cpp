/*
 * Fits the picture's rectangle to the canvas and sizes the scaler to it, then either repaints
 * everything or scales the changed rows alone. The screen's redraw flag and row marks choose
 * between the two, and both are cleared at the end.
 */
#include "windowed/software_screen.h"

#include <algorithm>

#include "windowed/window_size.h"

namespace copperstar {

SoftwareDrawn drawSoftwareScreen(SoftwareScreen& drawer, const SoftwareCanvas& canvas,
                                 WindowedScreen& screen, const uint32_t* colours, bool graphics,
                                 const HostOptions& options) {
    const PixelRect picture = pictureArea(canvas.width, canvas.height, options.squarePixels,
                                          options.scaling == Scaling::integer);
    const int width = picture.x1 - picture.x0;
    const int height = picture.y1 - picture.y0;
    setScalerSize(drawer.scaler, width, height, options.scaling == Scaling::sharp);
    // Rows lie pitch pixels apart, whatever the width: with pitch 1024 and the picture at (10,
    // 20), out starts at pixel 20 * 1024 + 10 = 20490.
    uint32_t* out = canvas.pixels + std::ptrdiff_t(picture.y0) * canvas.pitch + picture.x0;
    SoftwareDrawn drawn;
    if (screen.fullRedraw) {
        for (int y = 0; y < canvas.height; ++y) {
            uint32_t* row = canvas.pixels + std::ptrdiff_t(y) * canvas.pitch;
            std::fill(row, row + canvas.width, canvas.black);
        }
        if (graphics && width > 0 && height > 0)
            scaleFrame(drawer.scaler, screen.videoMemory.data(), colours, {0, 0, width, height},
                       out, canvas.pitch);
        drawn.whole = true;
    } else if (graphics && width > 0 && height > 0) {
        drawn.bandCount = scaleChangedRows(drawer.scaler, screen.videoMemory.data(), colours,
                                           screen.changedRows.data(), out, canvas.pitch,
                                           drawer.bands.data(), int(drawer.bands.size()));
        // Bands come back relative to the picture's corner: with x0 = 40, a band from 0 to 100
        // becomes 40 to 140.
        for (int i = 0; i < drawn.bandCount; ++i) {
            PixelRect& b = drawer.bands[std::size_t(i)];
            b = {b.x0 + picture.x0, b.y0 + picture.y0, b.x1 + picture.x0, b.y1 + picture.y0};
        }
    }
    // Cleared in text mode too, so rows changed then appear later only through a full redraw or
    // new marks.
    screen.changedRows.fill({});
    screen.fullRedraw = false;
    return drawn;
}

} // namespace copperstar
