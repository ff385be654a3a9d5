// The machine's screen drawn on the processor into a window's pixels, where no graphics
// hardware draws it: the picture's rectangle for the options' scaling, the scaler sized to it,
// then the whole window (black around the picture) or only the rows and columns that show
// changed pixels. An unchanged frame costs nothing here.
#pragma once

#include <array>
#include <cstdint>

#include "picture/screen_scaler.h"
#include "windowed/options.h"
#include "windowed/windowed_machine.h"

namespace copperstar {

// A window's 32-bit pixels: rows pitch pixels apart, black in the pixels' own format.
struct SoftwareCanvas {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
    uint32_t black = 0;
};

struct SoftwareScreen {
    ScreenScaler scaler;
    std::array<PixelRect, 48> bands{}; // what the last drawing changed, in window pixels
};

// What a drawing changed: the whole canvas, or bandCount of drawer.bands (none: nothing).
struct SoftwareDrawn {
    bool whole = false;
    int bandCount = 0;
};

// Draws the screen (in graphics mode; in text mode only black) through colours, which are
// in the canvas's pixel format, and marks it drawn (no changed rows, no full redraw left).
SoftwareDrawn drawSoftwareScreen(SoftwareScreen& drawer, const SoftwareCanvas& canvas,
                                 WindowedScreen& screen, const uint32_t* colours, bool graphics,
                                 const HostOptions& options);

} // namespace copperstar
