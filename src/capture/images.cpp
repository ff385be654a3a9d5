/*
 * Encodes indexed pictures as PNG, raw RGB24 or animated GIF and hands the bytes to an OutputFile.
 * The RGB24 and GIF movie paths keep the previous picture, let takeFrame mark the runs that
 * changed, and clear those marks before the next frame. A GIF takes beginGif, then addGifFrame for
 * each picture, then endGif, which closes giflib's file even after a failure. Faults end up in the
 * output's errorNumber, which runMovie tests before it draws each frame.
 */
#include "images.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gif_lib.h>

#include "picture/png_file.h"

namespace copperstar::capture {

namespace {

// The first cause is kept: when giflib fails because a write failed, errorNumber already says why,
// and EIO stands in when giflib failed by itself.
void noteFault(OutputFile& out) {
    if (out.errorNumber == 0)
        out.errorNumber = EIO;
}

// giflib calls this with the file whose UserData is the OutputFile given to EGifOpen. It takes any
// count other than length for a failed write, so returning 0 turns an output error into a failed
// giflib call.
int gifWrite(GifFileType* file, const GifByteType* bytes, int length) {
    auto& out = *static_cast<OutputFile*>(file->UserData);
    writeOutput(out, bytes, std::size_t(length));
    return out.errorNumber == 0 ? length : 0;
}

} // namespace

void scaleImage(IndexedView source, Enlargement enlargement, IndexedImage& result) {
    result.width = enlargedWidth(source.width, enlargement);
    result.height = enlargedHeight(source.height, enlargement);
    result.pixels.resize(std::size_t(result.width) * std::size_t(result.height));
    enlargePicture(source.pixels, source.width, source.height, enlargement, result.pixels.data());
}

void writeIndexedPng(OutputFile& out, IndexedView picture, const WidePalette& palette,
                     Enlargement enlargement) {
    IndexedImage scaled;
    if (enlarges(enlargement)) {
        scaleImage(picture, enlargement, scaled);
        // From here picture points into scaled, which therefore has to live until indexedPng has
        // read it.
        picture = scaled.view();
    }
    const std::vector<uint8_t> png =
        indexedPng(picture.pixels, picture.width, picture.height, palette.data());
    writeOutput(out, png.data(), png.size());
}

Rgb24Table rgb24Table(const WidePalette& palette) {
    Rgb24Table table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The entry is built from bytes in memory order, not by shifting, so that copying it out
        // gives red, green, blue on a machine of either byte order.
        const uint8_t bytes[4] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
        std::memcpy(&table[i], bytes, 4);
    }
    return table;
}

namespace {

// count pixels as RGB24 at to; each store is four bytes wide, so to needs one byte to spare.
void expandRow(const uint8_t* from, int count, const Rgb24Table& table, uint8_t* to) {
    for (int x = 0; x < count; ++x, to += 3)
        std::memcpy(to, &table[from[x]], 4);
}

// count pixels as RGB24 at to, where the byte after them must be kept as it is.
void expandRun(const uint8_t* from, int count, const Rgb24Table& table, uint8_t* to) {
    // count must be at least 1. For 3 pixels, four-byte stores go to offsets 0 and 3, each spare
    // byte being overwritten by the next pixel, and the last store writes just bytes 6 to 8.
    expandRow(from, count - 1, table, to);
    std::memcpy(to + 3 * (count - 1), &table[from[count - 1]], 3);
}

} // namespace

void writeRgb24(OutputFile& out, IndexedView picture, const Rgb24Table& table,
                Enlargement enlargement, Rgb24Frames& frames) {
    const std::size_t rowBytes = std::size_t(enlargedWidth(picture.width, enlargement)) * 3;
    const std::size_t pictureBytes =
        rowBytes * std::size_t(enlargedHeight(picture.height, enlargement));
    // The comparison is strict because the last pixel's store needs one byte more than the
    // picture, and that byte must fit in the chunk too.
    if (!enlarges(enlargement) && pictureBytes < outputChunkBytes) {
        // The common case: the whole picture straight into the output buffer.
        expandRow(picture.pixels, picture.width * picture.height, table,
                  reserveOutput(out, pictureBytes + 1));
        // The spare byte is reserved but not counted, so whatever is written next goes over it.
        advanceOutput(out, pictureBytes);
        return;
    }
    const int width = enlargedWidth(picture.width, enlargement);
    std::vector<uint8_t>& line = frames.line;
    line.resize(std::size_t(width));
    for (int y = 0; y < picture.height; ++y) {
        const int repeats = enlargedRows(y, picture.height, enlargement);
        enlargeRow(picture.pixels + std::size_t(y) * std::size_t(picture.width), picture.width,
                   enlargement.scale, line.data());
        // As many copies of the row as fit in one chunk with the spare byte, but at least one, or
        // the loop below would not advance for a row longer than a chunk.
        const int rowsAtOnce = int(std::min<std::size_t>(
            std::size_t(repeats), std::max<std::size_t>(1, (outputChunkBytes - 1) / rowBytes)));
        for (int done = 0; done < repeats;) {
            const int rows = std::min(rowsAtOnce, repeats - done);
            uint8_t* to = reserveOutput(out, rowBytes * std::size_t(rows) + 1);
            // The colours are looked up once, for the first copy; the others are copied from it,
            // and the second starts on the spare byte.
            expandRow(line.data(), width, table, to);
            for (int k = 1; k < rows; ++k)
                std::memcpy(to + rowBytes * std::size_t(k), to, rowBytes);
            advanceOutput(out, rowBytes * std::size_t(rows));
            done += rows;
        }
    }
}

void writeRgb24Frame(OutputFile& out, IndexedView picture, const Rgb24Table& table,
                     Rgb24Frames& frames) {
    const int width = picture.width;
    const std::size_t count = std::size_t(width) * std::size_t(picture.height);
    // The first call finds indices empty and comes here, where the whole picture is looked up.
    if (frames.indices.size() != count) {
        frames.indices.assign(picture.pixels, picture.pixels + count);
        frames.rgb.resize(count * 3 + 1);
        frames.changed.assign(std::size_t(picture.height), ChangedRow{});
        expandRow(picture.pixels, int(count), table, frames.rgb.data());
    } else {
        // takeFrame has to bring indices up to date as well as mark the changes, since nothing
        // else here does so after the first frame.
        takeFrame(picture.pixels, frames.indices.data(), frames.changed.data(), width,
                  picture.height);
        for (int y = 0; y < picture.height; ++y) {
            ChangedRow& row = frames.changed[std::size_t(y)];
            for (int i = 0; i < row.count; ++i) {
                const RowSpan run = row.runs[std::size_t(i)];
                const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(run.x0);
                // x1 is one past the run's last pixel. expandRun is used because the pixel after
                // the run is unchanged and its red byte must survive.
                expandRun(picture.pixels + at, run.x1 - run.x0, table, frames.rgb.data() + 3 * at);
            }
            // Emptied at once, as takeFrame expects to find no runs left from the frame before.
            row = ChangedRow{};
        }
    }
    writeOutput(out, frames.rgb.data(), count * 3);
}

bool beginGif(GifEncoder& gif, OutputFile& out, int width, int height, const WidePalette& palette) {
    int error = 0;
    gif = GifEncoder{};
    gif.file = EGifOpen(&out, gifWrite, &error);
    // Without a file no frame may be added; errorNumber is set, so runMovie's loop does not begin.
    if (gif.file == nullptr) {
        noteFault(out);
        return false;
    }
    EGifSetGifVersion(gif.file, true);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = map != nullptr && EGifPutScreenDesc(gif.file, width, height, 8, 0, map) == GIF_OK;
    // giflib has made its own copy of the colour map by now, and freeing a null map does nothing.
    GifFreeMapObject(map);
    // Loop for ever: the application extension that viewers look for, with count 0.
    static const GifByteType application[] = "NETSCAPE2.0";
    // Sub-block number 1, then the loop count in two bytes, low byte first.
    static const GifByteType loopForever[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif.file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif.file, 11, application) == GIF_OK &&
         EGifPutExtensionBlock(gif.file, 3, loopForever) == GIF_OK &&
         EGifPutExtensionTrailer(gif.file) == GIF_OK;
    gif.canvas.width = width;
    gif.canvas.height = height;
    gif.canvas.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    gif.changed.assign(std::size_t(height), ChangedRow{});
    gif.line.resize(std::size_t(width));
    // The file stays open after a failure here: addGifFrame then does nothing, and endGif must
    // still be called to close it.
    gif.failed = !ok;
    if (!ok)
        noteFault(out);
    return ok;
}

void addGifFrame(GifEncoder& gif, IndexedView frame, uint16_t delayCentiseconds) {
    if (gif.failed)
        return;
    const int width = gif.canvas.width;
    const int height = gif.canvas.height;
    // The rectangle that holds every pixel that differs from the canvas (all of the first
    // frame; one pixel when nothing changed, so that the frame and its delay still count).
    int left = 0, top = 0, right = width - 1, bottom = height - 1;
    if (gif.started) {
        takeFrame(frame.pixels, gif.canvas.pixels.data(), gif.changed.data(), width, height);
        const PixelRect area = changedArea(gif.changed.data(), height);
        std::fill(gif.changed.begin(), gif.changed.end(), ChangedRow{});
        left = area.x0;
        top = area.y0;
        // The area's ends are exclusive: columns 10 to 13 give right = 12 and a width of 3. An
        // area of all zeros gives right = bottom = 0, a 1x1 rectangle.
        right = std::max(area.x1 - 1, 0);
        bottom = std::max(area.y1 - 1, 0);
    } else {
        // The size copied is the canvas's, so the frame must have the dimensions given to
        // beginGif.
        std::memcpy(gif.canvas.pixels.data(), frame.pixels, gif.canvas.pixels.size());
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
    bool ok = EGifPutExtension(gif.file, GRAPHICS_EXT_FUNC_CODE, int(extensionLength), extension) ==
                  GIF_OK &&
              EGifPutImageDesc(gif.file, left, top, rectWidth, bottom - top + 1, false, nullptr) ==
                  GIF_OK;
    for (int y = top; ok && y <= bottom; ++y) {
        // The row is copied out because EGifPutLine takes a pointer to pixels it may change, and
        // the frame is read-only.
        std::memcpy(gif.line.data(), frame.pixels + std::size_t(y) * width + left,
                    std::size_t(rectWidth));
        ok = EGifPutLine(gif.file, gif.line.data(), rectWidth) == GIF_OK;
    }
    if (!ok) {
        gif.failed = true;
        noteFault(*static_cast<OutputFile*>(gif.file->UserData));
    }
}

bool endGif(GifEncoder& gif) {
    if (gif.file == nullptr)
        return false;
    // The output is fetched first, as closing frees the file that holds the pointer to it.
    auto& out = *static_cast<OutputFile*>(gif.file->UserData);
    int error = 0;
    const bool closed = EGifCloseFile(gif.file, &error) == GIF_OK;
    // Cleared even when closing failed, so that a second endGif returns false instead of using a
    // freed file.
    gif.file = nullptr;
    if (!closed)
        noteFault(out);
    return closed && !gif.failed;
}

} // namespace copperstar::capture
