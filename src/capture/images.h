// Indexed pictures and their encoders: PNG through libpng, animated GIF through giflib, and
// raw RGB24 frames.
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

// Row-major colour indices that someone else keeps.
struct IndexedView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // row-major colour indices

    IndexedView view() const { return {pixels.data(), width, height}; }
};

IndexedImage makeImage(const uint8_t* pixels, int width, int height);

// How a picture is enlarged: every pixel repeated scale times across and down; with aspect the
// rows are stretched to the 4:3 display (each pixel 1.2 times as tall as wide), each output
// row taking the source row under its centre.
struct Enlargement {
    int scale = 1;
    bool aspect = false;
};

int enlargedWidth(int width, Enlargement enlargement);
int enlargedHeight(int height, Enlargement enlargement);

void scaleImage(IndexedView source, Enlargement enlargement, IndexedImage& result);

// An 8-bit indexed PNG with all 256 palette entries, of the picture enlarged. The desktop
// program's screenshots and `copperstar-capture frame` write these same bytes.
void writeIndexedPng(OutputFile& out, IndexedView picture, const Rgb8Palette& palette,
                     Enlargement enlargement = {});

// Each colour index's red, green and blue bytes, in the first three bytes of its entry.
using Rgb24Table = std::array<uint32_t, 256>;
Rgb24Table rgb24Table(const Rgb8Palette& palette);

// The picture, enlarged, as 24-bit red, green, blue, row by row.
void writeRgb24(OutputFile& out, IndexedView picture, const Rgb24Table& table,
                Enlargement enlargement = {});

// The raw frames of a movie, one after the other: the RGB24 picture of the frame before is
// kept, and only the groups of eight pixels whose colour indices changed are looked up again
// (the background stays as it was from frame to frame; only the ring moves). One table for all
// the frames that go through it.
struct Rgb24Frames {
    std::vector<uint8_t> indices; // the colour indices of the picture last written
    std::vector<uint8_t> rgb;     // its RGB24 bytes, with one byte to spare at the end
};

// The picture as 24-bit red, green, blue, row by row: the same bytes as writeRgb24 at scale 1.
void writeRgb24Frame(OutputFile& out, IndexedView picture, const Rgb24Table& table,
                     Rgb24Frames& frames);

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
void addGifFrame(GifEncoder& gif, IndexedView frame, uint16_t delayCentiseconds);
// Writes the trailer and closes giflib's side; false when giflib reported a fault.
bool endGif(GifEncoder& gif);

} // namespace copperstar::capture
