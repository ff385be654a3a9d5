/*
 * Turns 8-bit indexed pixels and a 256-colour palette into PNG, raw RGB or animated GIF bytes,
 * which go out through writeOutput to an OutputFile. Failures collect in that object's
 * errorNumber, where the first one recorded here is kept. A GIF needs its calls in order: beginGif
 * writes the header and loop extension, addGifFrame stores the part of a frame that changed, and
 * endGif closes the stream. The encoder holds a pointer to the OutputFile, which must therefore
 * outlive endGif.
 */
#include "images.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <gif_lib.h>
#include <png.h>

namespace copperstar::capture {

namespace {

// EIO stands in for library failures that left no error number; a more specific one already
// recorded is kept.
void noteFault(OutputFile& out) {
    if (out.errorNumber == 0)
        out.errorNumber = EIO;
}

void pngWrite(png_structp png, png_bytep data, std::size_t length) {
    writeOutput(*static_cast<OutputFile*>(png_get_io_ptr(png)), data, length);
}

// Given to libpng because a null flush callback would select its default, which treats the io
// pointer as a FILE*.
void pngFlush(png_structp) {}

// giflib compares the returned count with the one it asked for, so 0 makes its current call fail.
int gifWrite(GifFileType* file, const GifByteType* bytes, int length) {
    auto& out = *static_cast<OutputFile*>(file->UserData);
    writeOutput(out, bytes, std::size_t(length));
    return out.errorNumber == 0 ? length : 0;
}

} // namespace

// Input components must be 0 to 63. Copying the top two bits into the low end makes the range
// reach full white: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
Rgb8Palette widenPalette(const uint8_t* sixBitPalette) {
    Rgb8Palette wide{};
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const uint8_t v = sixBitPalette[i];
        wide[i] = uint8_t((v << 2) | (v >> 4));
    }
    return wide;
}

IndexedImage makeImage(const uint8_t* pixels, int width, int height) {
    IndexedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(pixels, pixels + std::size_t(width) * std::size_t(height));
    return image;
}

// Nearest-pixel scaling. The result must be a different object from the source, since it is
// resized before the source is read.
void scaleImage(const IndexedImage& source, int scale, bool aspect, IndexedImage& result) {
    const int width = source.width * scale;
    // Multiplying before dividing keeps the 6:5 stretch exact where possible: 200 rows at scale 1
    // become 240.
    const int height = aspect ? source.height * scale * 6 / 5 : source.height * scale;
    result.width = width;
    result.height = height;
    result.pixels.resize(std::size_t(width) * std::size_t(height));
    // With 200 rows stretched to 240, y = 2 gives 5 * 200 / 480 = 2 and y = 3 gives 7 * 200 / 480
    // = 2, so source row 2 appears twice. The last, y = 239, gives 199, still inside the source.
    for (int y = 0; y < height; ++y) {
        // The source row under the centre of output row y.
        const int sourceY = int((2 * int64_t(y) + 1) * source.height / (2 * int64_t(height)));
        const uint8_t* from = source.pixels.data() + std::size_t(sourceY) * source.width;
        uint8_t* to = result.pixels.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x)
            to[x] = from[x / scale];
    }
}

void writePng(OutputFile& out, const IndexedImage& image, const Rgb8Palette& palette) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A null info covers both failed allocations.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        noteFault(out);
        return;
    }
    // libpng reports errors by jumping back here. Both pointers are set before setjmp and not
    // changed until cleanup, so they are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        noteFault(out);
        return;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + std::size_t(y) * image.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// Emits rows top to bottom with no header or padding, so a reader has to know the dimensions
// already.
void writeRgb24(OutputFile& out, const IndexedImage& image, const Rgb8Palette& palette) {
    std::vector<uint8_t> row(std::size_t(image.width) * 3);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* from = image.pixels.data() + std::size_t(y) * image.width;
        for (int x = 0; x < image.width; ++x)
            std::memcpy(&row[std::size_t(x) * 3], &palette[std::size_t(from[x]) * 3], 3);
        writeOutput(out, row.data(), row.size());
    }
}

// Finish any earlier GIF with endGif first, because the reset drops its file pointer. If this
// returns false after the open succeeded, endGif is still needed to release the file.
bool beginGif(GifEncoder& gif, OutputFile& out, int width, int height, const Rgb8Palette& palette) {
    int error = 0;
    gif = GifEncoder{};
    gif.file = EGifOpen(&out, gifWrite, &error);
    if (gif.file == nullptr) {
        noteFault(out);
        return false;
    }
    // Selects GIF89a, the version that defines the extension blocks used below.
    EGifSetGifVersion(gif.file, true);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = map != nullptr && EGifPutScreenDesc(gif.file, width, height, 8, 0, map) == GIF_OK;
    // The screen descriptor keeps its own copy of the map, so this one can go whether or not the
    // call succeeded.
    GifFreeMapObject(map);
    // Loop for ever: the application extension that viewers look for, with count 0.
    static const GifByteType application[] = "NETSCAPE2.0";
    static const GifByteType loopForever[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif.file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif.file, 11, application) == GIF_OK &&
         EGifPutExtensionBlock(gif.file, 3, loopForever) == GIF_OK &&
         EGifPutExtensionTrailer(gif.file) == GIF_OK;
    gif.canvas.width = width;
    gif.canvas.height = height;
    gif.canvas.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    gif.line.resize(std::size_t(width));
    gif.failed = !ok;
    if (!ok)
        noteFault(out);
    return ok;
}

// The frame must have the canvas dimensions, as its rows are read using the canvas width. After a
// failure, later frames are ignored.
void addGifFrame(GifEncoder& gif, const IndexedImage& frame, uint16_t delayCentiseconds) {
    if (gif.failed)
        return;
    const int width = gif.canvas.width;
    const int height = gif.canvas.height;
    // The rectangle that holds every pixel that differs from the canvas (all of the first
    // frame; one pixel when nothing changed, so that the frame and its delay still count).
    int left = 0, top = 0, right = width - 1, bottom = height - 1;
    if (gif.started) {
        left = width;
        top = height;
        right = -1;
        bottom = -1;
        for (int y = 0; y < height; ++y) {
            const uint8_t* a = frame.pixels.data() + std::size_t(y) * width;
            const uint8_t* b = gif.canvas.pixels.data() + std::size_t(y) * width;
            if (std::memcmp(a, b, std::size_t(width)) == 0)
                continue;
            if (top > y)
                top = y;
            bottom = y;
            // The memcmp above proved that this row has a differing pixel, so both scans stop
            // within it.
            int x0 = 0;
            while (a[x0] == b[x0])
                ++x0;
            int x1 = width - 1;
            while (a[x1] == b[x1])
                --x1;
            if (left > x0)
                left = x0;
            if (right < x1)
                right = x1;
        }
        if (right < 0)
            left = right = top = bottom = 0;
    }
    gif.started = true;

    GraphicsControlBlock control{};
    // Leaving the previous picture in place is what lets a partial rectangle complete the new
    // frame.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delayCentiseconds;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t extensionLength = EGifGCBToExtension(&control, extension);
    const int rectWidth = right - left + 1;
    bool ok = EGifPutExtension(gif.file, GRAPHICS_EXT_FUNC_CODE, int(extensionLength), extension) ==
                  GIF_OK &&
              EGifPutImageDesc(gif.file, left, top, rectWidth, bottom - top + 1, false, nullptr) ==
                  GIF_OK;
    for (int y = top; ok && y <= bottom; ++y) {
        // EGifPutLine takes a non-const row, so it gets a scratch copy and the caller's frame
        // stays untouched.
        std::memcpy(gif.line.data(), frame.pixels.data() + std::size_t(y) * width + left,
                    std::size_t(rectWidth));
        ok = EGifPutLine(gif.file, gif.line.data(), rectWidth) == GIF_OK;
    }
    gif.canvas.pixels = frame.pixels;
    if (!ok) {
        gif.failed = true;
        noteFault(*static_cast<OutputFile*>(gif.file->UserData));
    }
}

bool endGif(GifEncoder& gif) {
    if (gif.file == nullptr)
        return false;
    // Fetched before closing, which frees the GifFileType.
    auto& out = *static_cast<OutputFile*>(gif.file->UserData);
    int error = 0;
    const bool closed = EGifCloseFile(gif.file, &error) == GIF_OK;
    // A repeated endGif now returns false instead of closing twice.
    gif.file = nullptr;
    if (!closed)
        noteFault(out);
    return closed && !gif.failed;
}

} // namespace copperstar::capture
