/*
 * Turns pictures of palette indices into PNG, GIF or RGB24 bytes and sends them through an
 * OutputFile. Enlargement goes through one row walker: it finds which source row each output row
 * shows, and the scaler, the PNG writer and the general RGB24 writer each build that row once and
 * repeat it. The library callbacks hand bytes on to writeOutput, and faults collect in the
 * output's errorNumber, where the first one is kept. The GIF functions share a GifEncoder and must
 * run in order: begin, any number of frames, end. The frame-to-frame RGB24 path keeps the last
 * picture in Rgb24Frames, so the same object has to be passed for each frame.
 */
#include "images.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <gif_lib.h>
#include <png.h>

namespace copperstar::capture {

namespace {

// Records EIO only when no error number is there yet: a failed write has already left the real
// cause, and the library's failure that follows from it must not hide that.
void noteFault(OutputFile& out) {
    if (out.errorNumber == 0)
        out.errorNumber = EIO;
}

// A failed write is not passed on to libpng, which goes on encoding; the fault is left in the
// OutputFile for the caller to find.
void pngWrite(png_structp png, png_bytep data, std::size_t length) {
    writeOutput(*static_cast<OutputFile*>(png_get_io_ptr(png)), data, length);
}

// Empty but needed: given a null flush function, libpng would use its default one, which treats
// the io pointer as a FILE*, and here it is an OutputFile.
void pngFlush(png_structp) {}

// giflib takes a count other than length as a failed write, so 0 is returned once the output has
// an error, even one from an earlier call.
int gifWrite(GifFileType* file, const GifByteType* bytes, int length) {
    auto& out = *static_cast<OutputFile*>(file->UserData);
    writeOutput(out, bytes, std::size_t(length));
    return out.errorNumber == 0 ? length : 0;
}

} // namespace

Rgb8Palette widenPalette(const uint8_t* sixBitPalette) {
    Rgb8Palette wide{};
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const uint8_t v = sixBitPalette[i];
        // The top two bits fill the low two, so 0 stays 0 and 32 becomes 128 | 2 = 130. The input
        // must hold 768 values of at most 63; a larger one would lose its high bits in the cast.
        wide[i] = uint8_t((v << 2) | (v >> 4));
    }
    return wide;
}

// Copies the pixels, so the result does not depend on the source buffer afterwards. The source
// must hold width * height bytes.
IndexedImage makeImage(const uint8_t* pixels, int width, int height) {
    IndexedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(pixels, pixels + std::size_t(width) * std::size_t(height));
    return image;
}

int enlargedWidth(int width, Enlargement enlargement) {
    return width * enlargement.scale;
}

int enlargedHeight(int height, Enlargement enlargement) {
    // Multiplies before dividing, so 200 rows give exactly 240, and a height that does not divide
    // is rounded down: 126 rows give 756 / 5 = 151.
    return enlargement.aspect ? height * enlargement.scale * 6 / 5 : height * enlargement.scale;
}

namespace {

// The source row under the centre of output row y of outputHeight.
int sourceRow(int y, int sourceHeight, int outputHeight) {
    // The centre y + 1/2 is doubled to stay in integers. From 200 rows to 240, output rows 0 to 5
    // give 200/480, 600/480, 1000/480, 1400/480, 1800/480 and 2200/480, which are rows 0, 1, 2, 2,
    // 3 and 4. As 2y + 1 is less than 2 * outputHeight, the result stays below sourceHeight.
    return int((2 * int64_t(y) + 1) * sourceHeight / (2 * int64_t(outputHeight)));
}

// One source row with every pixel repeated scale times.
void widenRow(const uint8_t* from, int width, int scale, uint8_t* to) {
    if (scale == 1) {
        std::memcpy(to, from, std::size_t(width));
        return;
    }
    for (int x = 0; x < width; ++x, to += scale)
        std::memset(to, from[x], std::size_t(scale));
}

// Calls emit(row, repeats) for each run of output rows that show the same source row, in order.
template <typename Emit>
void forEachRowRun(IndexedView picture, Enlargement enlargement, Emit emit) {
    // The source row never decreases as y grows, so equal rows are neighbours and one forward pass
    // finds each run. At scale 1 with aspect the runs are 1, 1, 2, 1, 1 and so on. A height of 0
    // emits nothing.
    const int height = enlargedHeight(picture.height, enlargement);
    for (int y = 0; y < height;) {
        const int row = sourceRow(y, picture.height, height);
        int repeats = 1;
        while (y + repeats < height && sourceRow(y + repeats, picture.height, height) == row)
            ++repeats;
        emit(row, repeats);
        y += repeats;
    }
}

} // namespace

void scaleImage(IndexedView source, Enlargement enlargement, IndexedImage& result) {
    const int width = enlargedWidth(source.width, enlargement);
    result.width = width;
    result.height = enlargedHeight(source.height, enlargement);
    // A result passed in again for a picture of the same size keeps its storage, so a movie does
    // not allocate for each frame. The source must not point into result, as this may move or
    // overwrite its pixels.
    result.pixels.resize(std::size_t(width) * std::size_t(result.height));
    uint8_t* to = result.pixels.data();
    forEachRowRun(source, enlargement, [&](int row, int repeats) {
        widenRow(source.pixels + std::size_t(row) * std::size_t(source.width), source.width,
                 enlargement.scale, to);
        // The first row of the run is already in place at to; the others are copies of it, which
        // saves widening the same pixels again.
        for (int k = 1; k < repeats; ++k)
            std::memcpy(to + std::size_t(k) * width, to, std::size_t(width));
        to += std::size_t(repeats) * width;
    });
}

void writeIndexedPng(OutputFile& out, IndexedView picture, const Rgb8Palette& palette,
                     Enlargement enlargement) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        noteFault(out);
        return;
    }
    const int width = enlargedWidth(picture.width, enlargement);
    // The vector is built before setjmp on purpose: a longjmp past an object whose destructor
    // still has to run is undefined behaviour. Keep anything with a destructor above that line.
    std::vector<uint8_t> row(static_cast<std::size_t>(width));
    // libpng reports a fatal error in any later call by jumping back to here, so this branch is
    // the single cleanup for all of them. png and info are not changed after the setjmp, so their
    // values still hold.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        noteFault(out);
        return;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    // The size declared here is the enlarged one and must equal what the row loop below writes, or
    // libpng fails at the end.
    png_set_IHDR(png, info, png_uint_32(width),
                 png_uint_32(enlargedHeight(picture.height, enlargement)), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    forEachRowRun(picture, enlargement, [&](int y, int repeats) {
        widenRow(picture.pixels + std::size_t(y) * std::size_t(picture.width), picture.width,
                 enlargement.scale, row.data());
        for (int k = 0; k < repeats; ++k)
            png_write_row(png, row.data());
    });
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// Bytes are copied rather than shifted into the word, so red comes first in memory on a machine of
// either byte order, which is what the row writers rely on when they store a whole entry.
Rgb24Table rgb24Table(const Rgb8Palette& palette) {
    Rgb24Table table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const uint8_t bytes[4] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
        std::memcpy(&table[i], bytes, 4);
    }
    return table;
}

namespace {

// count pixels as RGB24 at to; each store is four bytes wide, so to needs one byte to spare.
void expandRow(const uint8_t* from, int count, const Rgb24Table& table, uint8_t* to) {
    // The fourth byte of each store is overwritten by the next pixel; only the last pixel's one
    // lands past the row.
    for (int x = 0; x < count; ++x, to += 3)
        std::memcpy(to, &table[from[x]], 4);
}

// One source row, every pixel scale times, as RGB24 (one byte to spare at the end).
void expandWideRow(const uint8_t* from, int count, int scale, const Rgb24Table& table,
                   uint8_t* to) {
    for (int x = 0; x < count; ++x)
        for (int k = 0; k < scale; ++k, to += 3)
            std::memcpy(to, &table[from[x]], 4);
}

} // namespace

void writeRgb24(OutputFile& out, IndexedView picture, const Rgb24Table& table,
                Enlargement enlargement) {
    const std::size_t rowBytes = std::size_t(enlargedWidth(picture.width, enlargement)) * 3;
    const std::size_t pictureBytes =
        rowBytes * std::size_t(enlargedHeight(picture.height, enlargement));
    // Strictly less, because one spare byte is reserved behind the picture and both have to fit in
    // a chunk.
    if (enlargement.scale == 1 && !enlargement.aspect && pictureBytes < outputChunkBytes) {
        // The common case: the whole picture straight into the output buffer.
        expandRow(picture.pixels, picture.width * picture.height, table,
                  reserveOutput(out, pictureBytes + 1));
        advanceOutput(out, pictureBytes);
        return;
    }
    forEachRowRun(picture, enlargement, [&](int y, int repeats) {
        const uint8_t* from = picture.pixels + std::size_t(y) * std::size_t(picture.width);
        // As many copies of the row as fit in one chunk beside the spare byte, but at least one,
        // so that a row longer than a chunk still makes progress.
        const int rowsAtOnce = int(std::min<std::size_t>(
            std::size_t(repeats), std::max<std::size_t>(1, (outputChunkBytes - 1) / rowBytes)));
        for (int done = 0; done < repeats;) {
            const int rows = std::min(rowsAtOnce, repeats - done);
            uint8_t* to = reserveOutput(out, rowBytes * std::size_t(rows) + 1);
            expandWideRow(from, picture.width, enlargement.scale, table, to);
            for (int k = 1; k < rows; ++k)
                std::memcpy(to + rowBytes * std::size_t(k), to, rowBytes);
            // Only the real row bytes are counted; the spare byte is reserved but not advanced
            // over, so the next block starts on top of it.
            advanceOutput(out, rowBytes * std::size_t(rows));
            done += rows;
        }
    });
}

void writeRgb24Frame(OutputFile& out, IndexedView picture, const Rgb24Table& table,
                     Rgb24Frames& frames) {
    const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    // True for the first frame, when indices is empty, and when the picture's size changes:
    // everything is then looked up afresh and kept for the next call.
    if (frames.indices.size() != count) {
        frames.indices.assign(picture.pixels, picture.pixels + count);
        frames.rgb.resize(count * 3 + 1);
        expandRow(picture.pixels, int(count), table, frames.rgb.data());
    } else {
        // Eight indices at a time, as one 64-bit word; a changed group is looked up again with
        // four-byte stores but for its last pixel, which must leave the next group's first byte
        // as it is.
        constexpr std::size_t group = 8;
        uint8_t* last = frames.indices.data();
        const uint8_t* now = picture.pixels;
        uint8_t* rgb = frames.rgb.data();
        const std::size_t whole = count - count % group;
        for (std::size_t i = 0; i < whole; i += group) {
            uint64_t before = 0;
            uint64_t after = 0;
            std::memcpy(&before, last + i, group);
            std::memcpy(&after, now + i, group);
            if (before == after)
                continue;
            std::memcpy(last + i, &after, group);
            // Seven four-byte stores touch bytes 0 to 21 of the group's 24, then the three-byte
            // copy writes 21 to 23. Byte 24 belongs to the next group, which may be skipped as
            // unchanged and would keep the damage.
            expandRow(now + i, group - 1, table, rgb + 3 * i);
            std::memcpy(rgb + 3 * (i + group - 1), &table[now[i + group - 1]], 3);
        }
        // The up to seven pixels behind the last whole group are looked up each time without
        // comparing. Four-byte stores are fine here, since the spare byte of rgb follows them.
        std::memcpy(last + whole, now + whole, count - whole);
        expandRow(now + whole, int(count - whole), table, rgb + 3 * whole);
    }
    writeOutput(out, frames.rgb.data(), count * 3);
}

// giflib keeps the address of out, which must therefore stay valid until endGif. A false result
// after the file was opened still leaves gif.file set, so endGif is needed then as well.
bool beginGif(GifEncoder& gif, OutputFile& out, int width, int height, const Rgb8Palette& palette) {
    int error = 0;
    gif = GifEncoder{};
    gif.file = EGifOpen(&out, gifWrite, &error);
    if (gif.file == nullptr) {
        noteFault(out);
        return false;
    }
    // Must come before the screen descriptor, which writes the version stamp: the extensions used
    // below exist only in GIF89a.
    EGifSetGifVersion(gif.file, true);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = map != nullptr && EGifPutScreenDesc(gif.file, width, height, 8, 0, map) == GIF_OK;
    // giflib made its own copy of the map for the file, so this one is freed whether or not the
    // call worked.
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

// The frame must have the canvas's width and height: its own are not read. After a fault, later
// frames are ignored.
void addGifFrame(GifEncoder& gif, IndexedView frame, uint16_t delayCentiseconds) {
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
            const uint8_t* a = frame.pixels + std::size_t(y) * width;
            const uint8_t* b = gif.canvas.pixels.data() + std::size_t(y) * width;
            // Passing over equal rows also makes the two unbounded scans below stop: the rows that
            // reach them differ in at least one pixel.
            if (std::memcmp(a, b, std::size_t(width)) == 0)
                continue;
            if (top > y)
                top = y;
            bottom = y;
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
        // right is still -1 when no row differed. With changes only at (10, 5) and (20, 7), the
        // result is left 10, top 5, right 20, bottom 7: 11 by 3 pixels.
        if (right < 0)
            left = right = top = bottom = 0;
    }
    gif.started = true;

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delayCentiseconds;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t extensionLength = EGifGCBToExtension(&control, extension);
    const int rectWidth = right - left + 1;
    // The control extension applies to the image that follows it, so it has to be written before
    // the descriptor.
    bool ok = EGifPutExtension(gif.file, GRAPHICS_EXT_FUNC_CODE, int(extensionLength), extension) ==
                  GIF_OK &&
              EGifPutImageDesc(gif.file, left, top, rectWidth, bottom - top + 1, false, nullptr) ==
                  GIF_OK;
    for (int y = top; ok && y <= bottom; ++y) {
        // The row goes through a buffer of our own because EGifPutLine takes a writable pointer
        // and may mask the pixels in place.
        std::memcpy(gif.line.data(), frame.pixels + std::size_t(y) * width + left,
                    std::size_t(rectWidth));
        ok = EGifPutLine(gif.file, gif.line.data(), rectWidth) == GIF_OK;
    }
    std::memcpy(gif.canvas.pixels.data(), frame.pixels, gif.canvas.pixels.size());
    if (!ok) {
        gif.failed = true;
        noteFault(*static_cast<OutputFile*>(gif.file->UserData));
    }
}

bool endGif(GifEncoder& gif) {
    if (gif.file == nullptr)
        return false;
    // Read before closing, because EGifCloseFile frees the structure that holds the pointer.
    // Clearing gif.file afterwards makes a second call return false instead of closing twice.
    auto& out = *static_cast<OutputFile*>(gif.file->UserData);
    int error = 0;
    const bool closed = EGifCloseFile(gif.file, &error) == GIF_OK;
    gif.file = nullptr;
    if (!closed)
        noteFault(out);
    return closed && !gif.failed;
}

} // namespace copperstar::capture
