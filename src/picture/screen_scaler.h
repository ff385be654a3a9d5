// The 320×200 frame scaled to any window rectangle on the processor, as a renderer does with a
// nearest prescale by a whole factor followed by a linear fit: every output pixel is either one
// source pixel's colour or, on a boundary, a blend of two neighbours, so pixels keep an even
// size at any scale and the picture stays crisp (or, without blending, each output pixel its
// nearest source pixel's colour). Used where no graphics hardware draws.
//
// The scaling is separable: each source row is widened once into a line of output columns
// (every column copies one source pixel, then the few boundary columns are blended), and each
// output row is a copy of one such line or a blend of two. Only rows and columns whose source
// pixels changed need to be drawn again.
//
// Beside it, the one place for what every way of showing a frame shares: the changes of a
// picture from the one before (takeFrame), the picture's rectangle in an output (pictureArea,
// with the integer scaling's factors), and the nearest enlargement of indexed pictures of any
// size for files (Enlargement), on the same nearest taps as the scaler without blending.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace copperstar {

// Where an output column (or row) takes its colour: source index first, blended toward
// first + 1 by weight / 256.
struct ScaleTap {
    uint16_t first;
    uint8_t weight;
};

// Columns x0 <= x < x1 of one source row; empty when x1 <= x0.
struct RowSpan {
    int16_t x0, x1;
};

// The changed columns of one source row: runs in order from the left, apart from each other.
constexpr int maxRowRuns = 8;
struct ChangedRow {
    int count = 0;
    std::array<RowSpan, maxRowRuns> runs{};
};

// Runs closer than this many columns are kept as one: the columns between cost less to draw
// again than a further run does.
constexpr int runMergeGap = 8;

// Adds the changed columns x0 <= x < x1 to the row: merged with the runs they touch or come
// within runMergeGap of; a row that has all its runs already merges them with the nearest.
void noteChange(ChangedRow& row, int x0, int x1);

// The changes of one row of a picture width pixels wide (a 320-pixel frame's unless told, at
// most 32767): the runs of columns where now differs from was. The first run starts at the
// first column that differs and the last ends after the last one.
void findChanges(const uint8_t* now, const uint8_t* was, ChangedRow& row, int width = 320);

// A frame into a host's copy of video memory, the columns it changed noted in the row's entry
// of changed (one for each row): only those are copied, so that the copy is the frame after.
// A 320×200 frame unless told; every picture that is sent on as its changes (a GIF's frames,
// raw RGB frames, a video's frames) is taken this way.
void takeFrame(const uint8_t* frame, uint8_t* videoMemory, ChangedRow* changed, int width = 320,
               int height = 200);

// A rectangle of source pixels (x0 <= x < x1, y0 <= y < y1) or of output pixels.
struct PixelRect {
    int x0, y0, x1, y1;
};

// The smallest rectangle that holds every changed column of the rows (height of them);
// {0, 0, 0, 0} when none changed.
PixelRect changedArea(const ChangedRow* changed, int height);

struct ScreenScaler {
    int width = 0; // output rectangle
    int height = 0;
    bool blend = true;                  // false: every output pixel is its nearest source pixel
    std::vector<ScaleTap> columns;      // one per output column
    std::vector<ScaleTap> rows;         // one per output row
    std::vector<uint16_t> blendColumns; // the output columns whose weight is not 0, in order
    std::array<uint16_t, 321> columnsFrom{}; // [s]: first output column using column s or later
    std::array<uint16_t, 321> columnsTo{};   // [s]: first output column using only s or later
    std::array<uint16_t, 201> rowsFrom{};    // the same for rows
    std::array<uint16_t, 201> rowsTo{};
    // Working storage of one drawing: two widened source rows and one row's colours.
    std::vector<uint32_t> lines[2];
    int lineRow[2] = {-1, -1};
    int lineFrom[2] = {0, 0}; // output columns held: lineFrom <= o < lineTo
    int lineTo[2] = {0, 0};
    std::array<uint32_t, 320> rowColours{};
};

// Sets the output size (allocates only when the size changes) and whether boundary pixels are
// blended (the sharp picture) or each output pixel takes its nearest source pixel, which at
// whole-number factors makes every source pixel the same block.
void setScalerSize(ScreenScaler& scaler, int width, int height, bool blend = true);

// Nearest scaling along one axis of `source` pixels shown on `output` pixels: each output pixel
// shows the source pixel under its centre, so source pixel s covers the output pixels
// nearestStart(s) <= o < nearestStart(s + 1) (0 <= s <= source; nearestStart(source) is
// output). The taps of the scaler without blending, as one range a source pixel.
int nearestStart(int s, int source, int output);

// The source pixel under the centre of output pixel o: floor((2o + 1) · source / (2 · output)).
int nearestSource(int o, int source, int output);

// The nearest scaling of any indexed picture to a whole factor, for files: every pixel
// repeated scale times across and down; with aspect the rows also stretched to the 4:3 display
// (each pixel 1.2 times as tall as wide), each output row showing the source row under its
// centre (nearestSource), so that source row s fills the output rows nearestStart(s) <= y <
// nearestStart(s + 1).
struct Enlargement {
    int scale = 1;
    bool aspect = false;
};

int enlargedWidth(int width, Enlargement enlargement);
int enlargedHeight(int height, Enlargement enlargement);
bool enlarges(Enlargement enlargement);
// How many output rows show source row `row` of a picture height rows tall: at least 1.
int enlargedRows(int row, int height, Enlargement enlargement);

// One row of width pixels with every pixel repeated scale times: width · scale bytes at to.
void enlargeRow(const uint8_t* from, int width, int scale, uint8_t* to);

// The picture of width x height indices enlarged: enlargedWidth x enlargedHeight bytes at to.
void enlargePicture(const uint8_t* from, int width, int height, Enlargement enlargement,
                    uint8_t* to);

// The whole-number factors of the integer scaling: the picture is 320·across x 200·down
// pixels, centred in the output. The tallest picture that fits whose shape is nearest to 4:3
// (down/across nearest to 1.2, measured by ratio), or equal factors with square pixels; 1 x 1
// (and the picture cropped) in an output below 320x200.
struct IntegerFactors {
    int across = 1;
    int down = 1;
};
IntegerFactors integerFactors(int outputWidth, int outputHeight, bool squarePixels);

// Where the picture goes in an output of that size, as every host and video shows it: with
// integer scaling (from 320x200 up) the picture of integerFactors, else the largest 4:3 (16:10
// with square pixels) rectangle; centred, the rest black.
PixelRect pictureArea(int outputWidth, int outputHeight, bool squarePixels, bool integerScaling);

// Writes the output pixels of area (output coordinates) from the 320×200 frame through the
// 256 colours (32-bit pixels, 8 bits per channel in any order) into out, whose rows are pitch
// pixels apart and whose pixel (0, 0) is the rectangle's top-left corner.
void scaleFrame(ScreenScaler& scaler, const uint8_t* frame, const uint32_t* colours, PixelRect area,
                uint32_t* out, int pitch);

// Writes only the output pixels that depend on the changed columns (one ChangedRow for each of
// the 200 source rows) into out, which holds the whole output rectangle (pixel (0, 0) its top-left
// corner, rows pitch pixels apart) as drawn before the change. The written pixels lie in the
// returned number of rectangles, at most maxBands, each a band of whole output rows in order
// from the top; they are what must be sent to the display.
int scaleChangedRows(ScreenScaler& scaler, const uint8_t* frame, const uint32_t* colours,
                     const ChangedRow* changed, uint32_t* out, int pitch, PixelRect* bands,
                     int maxBands);

} // namespace copperstar
