// The 320×200 frame scaled to any window rectangle on the processor, as a renderer does with a
// nearest prescale by a whole factor followed by a linear fit: every output pixel is either one
// source pixel's colour or, on a boundary, a blend of two neighbours, so pixels keep an even
// size at any scale and the picture stays crisp. Used where no graphics hardware draws.
#pragma once

#include <cstdint>
#include <vector>

namespace copperstar {

// Where an output column (or row) takes its colour: source index first, blended toward
// first + 1 by weight / 256.
struct ScaleTap {
    uint16_t first;
    uint8_t weight;
};

struct ScreenScaler {
    int width = 0; // output rectangle
    int height = 0;
    std::vector<ScaleTap> columns; // one per output column
    std::vector<ScaleTap> rows;    // one per output row
};

// Sets the output size (allocates only when the size changes).
void setScalerSize(ScreenScaler& scaler, int width, int height);

// A rectangle of source pixels (x0 <= x < x1, y0 <= y < y1) or of output pixels.
struct PixelRect {
    int x0, y0, x1, y1;
};

// The output pixels whose colour depends on the source rectangle.
PixelRect scaledArea(const ScreenScaler& scaler, PixelRect source);

// Writes the output pixels of area (output coordinates) from the 320×200 frame through the
// 256 colours (32-bit pixels, 8 bits per channel in any order) into out, whose rows are pitch
// pixels apart and whose pixel (0, 0) is the rectangle's top-left corner.
void scaleFrame(const ScreenScaler& scaler, const uint8_t* frame, const uint32_t* colours,
                PixelRect area, uint32_t* out, int pitch);

} // namespace copperstar
