// Indexed pictures and their encoders: PNG through libpng, animated GIF through giflib.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "output_file.h"

struct GifFileType;

namespace copperstar::capture {

// 256 colours of 8-bit red, green, blue.
using Rgb8Palette = std::array<uint8_t, 768>;

// The display's widening of 6-bit colour values: (v << 2) | (v >> 4), so 63 becomes 255.
Rgb8Palette widenPalette(const uint8_t* sixBitPalette);

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // row-major colour indices
};

IndexedImage makeImage(const uint8_t* pixels, int width, int height);

// Every pixel repeated scale times across and down; with aspect the rows are stretched to
// the 4:3 display (each pixel 1.2 times as tall as wide), each output row taking the source
// row under its centre.
void scaleImage(const IndexedImage& source, int scale, bool aspect, IndexedImage& result);

// An 8-bit indexed PNG with all 256 palette entries.
void writePng(OutputFile& out, const IndexedImage& image, const Rgb8Palette& palette);

// The image's colours as 24-bit red, green, blue, row by row.
void writeRgb24(OutputFile& out, const IndexedImage& image, const Rgb8Palette& palette);

// An animated, looping GIF written frame by frame. After the first frame only the rectangle
// that differs from the frame before is stored, and disposal leaves earlier pixels in place.
struct GifEncoder {
    GifFileType* file = nullptr;
    IndexedImage canvas;       // what a viewer shows after the frames so far
    std::vector<uint8_t> line; // one row of the stored rectangle
    bool started = false;
    bool failed = false;
};

bool beginGif(GifEncoder& gif, OutputFile& out, int width, int height, const Rgb8Palette& palette);
void addGifFrame(GifEncoder& gif, const IndexedImage& frame, uint16_t delayCentiseconds);
// Writes the trailer and closes giflib's side; false when giflib reported a fault.
bool endGif(GifEncoder& gif);

} // namespace copperstar::capture
