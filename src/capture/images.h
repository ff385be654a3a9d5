// Indexed pictures and their files: PNG through the picture layer's encoder (zlib), animated
// GIF through giflib, and raw RGB24 frames. The pictures are enlarged by the picture layer's
// nearest scaling (Enlargement), and a movie's frames after the first are sent on as the
// picture layer's changed rows of each (takeFrame).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "output_file.h"
#include "picture/colour_expansion.h"
#include "picture/screen_scaler.h"

struct GifFileType;

namespace copperstar::capture {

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

// The picture enlarged into result (its pixels kept from call to call).
void scaleImage(IndexedView source, Enlargement enlargement, IndexedImage& result);

// An 8-bit indexed PNG with all 256 palette entries, of the picture enlarged (indexedPng).
// `copperstar-capture frame` without --scale or --aspect writes the bytes of every host's
// screenshot.
void writeIndexedPng(OutputFile& out, IndexedView picture, const WidePalette& palette,
                     Enlargement enlargement = {});

// Each colour index's red, green and blue bytes, in the first three bytes of its entry.
using Rgb24Table = std::array<uint32_t, 256>;
Rgb24Table rgb24Table(const WidePalette& palette);

// The raw frames of a movie, one after the other. At scale 1 the RGB24 picture of the frame
// before is kept, and only the runs of pixels whose colour indices changed are looked up again
// (the background stays as it was from frame to frame; only the ring moves); an enlarged frame
// is written row by row. One table for all the frames that go through it.
struct Rgb24Frames {
    std::vector<uint8_t> indices;    // the colour indices of the picture last written
    std::vector<uint8_t> rgb;        // its RGB24 bytes, with one byte to spare at the end
    std::vector<ChangedRow> changed; // one for each row, empty between frames
    std::vector<uint8_t> line;       // one enlarged row of indices
};

// The picture, enlarged, as 24-bit red, green, blue, row by row.
void writeRgb24(OutputFile& out, IndexedView picture, const Rgb24Table& table,
                Enlargement enlargement, Rgb24Frames& frames);

// The picture as 24-bit red, green, blue, row by row: the same bytes as writeRgb24 at scale 1.
void writeRgb24Frame(OutputFile& out, IndexedView picture, const Rgb24Table& table,
                     Rgb24Frames& frames);

// An animated, looping GIF written frame by frame. After the first frame only the rectangle
// that differs from the frame before is stored, and disposal leaves earlier pixels in place.
struct GifEncoder {
    GifFileType* file = nullptr;
    IndexedImage canvas;             // what a viewer shows after the frames so far
    std::vector<ChangedRow> changed; // one for each row, empty between frames
    std::vector<uint8_t> line;       // one row of the stored rectangle
    bool started = false;
    bool failed = false;
};

bool beginGif(GifEncoder& gif, OutputFile& out, int width, int height, const WidePalette& palette);
void addGifFrame(GifEncoder& gif, IndexedView frame, uint16_t delayCentiseconds);
// Writes the trailer and closes giflib's side; false when giflib reported a fault.
bool endGif(GifEncoder& gif);

} // namespace copperstar::capture
