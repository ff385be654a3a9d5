// copperstar-capture run as a program: what it writes must read back, with libpng and giflib,
// as exactly what the headless renderer draws, and bad requests must leave nothing behind.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gif_lib.h>
#include <iterator>
#include <map>
#include <png.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "capture_support.h"
#include "data/blocks.h"
#include "data/mesh.h"
#include "machine/headless.h"
#include "picture/png_file.h"

namespace copperstar {
namespace {

// The colours as the window shows them: each 6-bit value v widened to (v << 2) | (v >> 4).
std::vector<uint8_t> widened(const uint8_t* sixBit) {
    // 768 bytes are 256 entries of red, green and blue. A full 63 becomes 252 | 3 = 255 and 22
    // becomes 88 | 1 = 89; a plain shift would leave the brightest value at 252.
    std::vector<uint8_t> wide(768);
    for (int i = 0; i < 768; ++i)
        wide[i] = uint8_t((sixBit[i] << 2) | (sixBit[i] >> 4));
    return wide;
}

// The headless run is started by the first call and shared by every later one, so callers ask it
// for ticks in no fixed order. The frame is returned as a copy, which leaves a caller's pixels
// independent of what the shared run draws next.
std::vector<uint8_t> frameAt(uint32_t tick) {
    static std::unique_ptr<HeadlessRun> run = startHeadless();
    const uint8_t* frame = renderTickFrame(*run, tick);
    return {frame, frame + frameBufferBytes};
}

// What a PNG says about itself, with nothing converted. The starting colourType of -1 matches no
// libpng colour type, and the palette stays empty for a file that has none, so an unfilled field
// cannot pass for a decoded one.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = -1;
    std::vector<uint8_t> palette; // red, green, blue per entry
    std::vector<uint8_t> pixels;
};

// Decodes without any transformation, so indexed pixels stay colour indices.
bool decodePng(const fs::path& path, Picture& picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where setjmp then returns non-zero. That makes
    // this branch the single way out for a damaged or cut-off file: it frees the reader, closes
    // the file and returns false. It has to stand before the first call that reads.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // This reads every chunk up to the image data, so size, depth, colour type and palette can be
    // asked for from here on.
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    picture.bitDepth = png_get_bit_depth(png, info);
    picture.colourType = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    // The colours belong to the info structure, so they are copied before it is destroyed. The
    // count is the file's own: a palette of 256 entries gives 768 bytes here, and a shorter one
    // fails the comparison in expectIndexedPng.
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i)
            picture.palette.insert(picture.palette.end(),
                                   {colours[i].red, colours[i].green, colours[i].blue});
    }
    // Rows are sized by libpng's count of bytes, not by the width. For 8-bit indexed pixels the
    // two agree: 320 bytes in each of 200 rows make 64,000.
    picture.pixels.resize(std::size_t(png_get_rowbytes(png, info)) * picture.height);
    for (uint32_t y = 0; y < picture.height; ++y)
        png_read_row(png, picture.pixels.data() + std::size_t(y) * png_get_rowbytes(png, info),
                     nullptr);
    // Reading on to the end of the file makes a PNG that breaks off after its last row fail as
    // well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

// Compares a file with the expected indices and colours. Depth and colour type are part of the
// check because only 8-bit palette pixels are one index per byte. A failed ASSERT leaves just this
// helper, and the calling test goes on. The pixels are compared inside EXPECT_TRUE, so a
// difference prints the path and not the data.
void expectIndexedPng(const fs::path& path, uint32_t width, uint32_t height,
                      const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette) {
    Picture picture;
    ASSERT_TRUE(decodePng(path, picture)) << path;
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.bitDepth, 8);
    EXPECT_EQ(picture.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(picture.palette, palette);
    EXPECT_TRUE(picture.pixels == pixels) << path << ": the pixels differ";
}

// A decoded GIF. Each entry of frames is a whole canvas, even where the file stores a smaller
// rectangle, and delays has one entry for each frame. loops stays false unless the file asks for
// endless repetition.
struct Animation {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> palette;
    std::vector<std::vector<uint8_t>> frames; // what a viewer shows, frame by frame
    std::vector<int> delays;                  // centiseconds
    bool loops = false;
};

// Decodes with giflib and composes every frame over the ones before, as a viewer does.
bool decodeGif(const fs::path& path, Animation& animation) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr)
        return false;
    // The indices collected below are read against the global colour map, so a file without one is
    // refused just like one that giflib cannot read to its end.
    if (DGifSlurp(gif) != GIF_OK || gif->SColorMap == nullptr) {
        DGifCloseFile(gif, &error);
        return false;
    }
    animation.width = gif->SWidth;
    animation.height = gif->SHeight;
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType& c = gif->SColorMap->Colors[i];
        animation.palette.insert(animation.palette.end(), {c.Red, c.Green, c.Blue});
    }
    // The canvas lives outside the frame loop: each image is drawn onto what the images before it
    // left.
    std::vector<uint8_t> canvas(std::size_t(gif->SWidth) * gif->SHeight, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // The request to loop takes two neighbouring blocks: an 11-byte application name, then 3
        // bytes holding 1 and a 16-bit repeat count, low byte first. A count of 0 means for ever,
        // and any other count leaves loops false. Stopping at e + 1 keeps the second block inside
        // the array, also when an image has no extensions at all.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
                std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
                next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0)
                animation.loops = true;
        }
        // Drawing over the earlier frames is right only if each is left in place, so an image with
        // another disposal mode, or with no control block to state one, makes the decoding fail.
        GraphicsControlBlock control{};
        if (DGifSavedExtensionToGCB(gif, i, &control) != GIF_OK ||
            control.DisposalMode != DISPOSE_DO_NOT) {
            DGifCloseFile(gif, &error);
            return false;
        }
        const GifImageDesc& d = image.ImageDesc;
        // An image may cover just a part of the screen. With a width of 100 at left 20, top 10,
        // its pixel (5, 2) is raster byte 2 * 100 + 5 = 205 and lands on canvas byte 12 * 320 + 25
        // = 3865.
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const uint8_t index = image.RasterBits[std::size_t(y) * d.Width + x];
                // A transparent pixel keeps the earlier frame's colour. Without transparency
                // giflib sets TransparentColor to -1, which no byte equals, so every pixel is
                // drawn.
                if (index != control.TransparentColor)
                    canvas[std::size_t(d.Top + y) * gif->SWidth + d.Left + x] = index;
            }
        // The canvas is copied here, so later images do not change frames already stored.
        animation.frames.push_back(canvas);
        animation.delays.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return true;
}

// Checks each file twice: decoded by libpng against the headless frame, then byte for byte against
// indexedPng. Tick 600 lies beyond one turn of 512 ticks. The same name is written each time, so
// the second and third runs also have to replace an existing file.
TEST_F(CaptureTool, FramePngHoldsTheBackBufferAndTheLoadedColours) {
    auto reference = startHeadless();
    ASSERT_NE(reference, nullptr);
    // The run's palette holds 6-bit values while a PNG stores 8-bit ones, hence the widening
    // before the comparison.
    const std::vector<uint8_t> palette = widened(headlessPalette(*reference).data());
    for (uint32_t tick : {0u, 77u, 600u}) {
        SCOPED_TRACE(tick);
        const RunResult result = run({"frame", "--tick", std::to_string(tick), "-o", "@/f.png"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(written(), std::set<std::string>{"f.png"}); // no temporary file left
        expectIndexedPng(dir / "f.png", 320, 200, frameAt(tick), palette);
        // The very bytes of a host's screenshot of that frame.
        EXPECT_TRUE(readBytes(dir / "f.png") ==
                    indexedPng(frameAt(tick).data(), headlessPalette(*reference).data()));
    }
}

// Recomputes each output pixel from the unscaled frame. The aspect cases are 6/5 as high: 200 * 6
// / 5 = 240 rows at scale 1, and 480 at scale 2.
TEST_F(CaptureTool, ScaleRepeatsPixelsAndAspectStretchesRows) {
    const std::vector<uint8_t> frame = frameAt(45);
    struct Case {
        int scale;
        bool aspect;
        uint32_t width, height;
    };
    for (const Case& c : {Case{3, false, 960, 600}, Case{1, true, 320, 240},
                          Case{2, true, 640, 480}, Case{8, false, 2560, 1600}}) {
        SCOPED_TRACE(testing::Message() << c.scale << (c.aspect ? " aspect" : ""));
        std::vector<std::string> args{"frame", "--tick=45", "--scale", std::to_string(c.scale),
                                      "-o",    "@/s.png"};
        if (c.aspect)
            args.push_back("--aspect");
        const RunResult result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        Picture picture;
        ASSERT_TRUE(decodePng(dir / "s.png", picture));
        // The sizes must hold before the loops below, which index the decoded pixels by the
        // expected width and height.
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        // Each output row shows the source row under its centre.
        std::vector<int> repeats(200, 0);
        for (uint32_t y = 0; y < c.height; ++y) {
            // At height 240, output rows 2 and 3 have their centres at 2.5 * 200 / 240 = 2.08 and
            // 3.5 * 200 / 240 = 2.92, so both show source row 2, while row 4 (3.75) shows row 3.
            const int sourceY = int((y + 0.5) * 200.0 / c.height);
            ++repeats[sourceY];
            for (uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(picture.pixels[y * c.width + x], frame[sourceY * 320 + int(x) / c.scale])
                    << "at " << x << ", " << y;
        }
        // With the aspect stretch a source row is repeated the floor or the ceiling of scale * 6 /
        // 5 times: 1 or 2 at scale 1, 2 or 3 at scale 2. Without it each row appears exactly scale
        // times.
        for (int count : repeats) {
            if (c.aspect)
                ASSERT_TRUE(count == c.scale * 6 / 5 || count == (c.scale * 6 + 4) / 5);
            else
                ASSERT_EQ(count, c.scale);
        }
    }
}

// The nearest centisecond of ticks at 1,193,180 / 17,045 ticks a second.
int centiseconds(double ticks) {
    // One tick lasts about 1.4285 centiseconds. Adding 0.5 before the cast rounds to the nearest:
    // 2 ticks are 2.857 and give 3, 3 ticks are 4.286 and give 4, a turn of 512 is 731.4 and gives
    // 731.
    return int(ticks * 100.0 * 17045.0 / 1193180.0 + 0.5);
}

// One movie to ask for. from, ticks and step repeat in numbers what the options say, including the
// defaults for options left out (0, 512 and 2), so the two halves of a case have to be changed
// together.
struct MovieCase {
    std::vector<std::string> options;
    uint32_t from, ticks, step;
};

// Every frame's delay is at least 2/100 s unless --step 1 was asked for, and the delays add up
// to the time covered: each frame ends on the nearest centisecond of its last tick, except a
// last frame shorter than a step, which is held for 2.
void expectPace(const MovieCase& c, const std::vector<int>& delays) {
    // Rounds up, so a last frame shorter than a step still counts: 20 ticks in steps of 3 give 22
    // / 3 = 7 frames, and 4 ticks in a step of 512 give 515 / 512 = 1.
    const std::size_t count = (c.ticks + c.step - 1) / c.step;
    ASSERT_EQ(delays.size(), count);
    int total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The running total is checked, not each delay alone, because rounding every delay by
        // itself would drift away from the timer. In steps of 2 the totals are 3, 6, 9 and 11,
        // which makes the delays 3, 3, 3 and 2.
        total += delays[i];
        // The last frame ends with the movie: for 20 ticks in steps of 3 the seventh ends at 20,
        // not at 21.
        const uint32_t end = std::min<uint32_t>(uint32_t((i + 1) * c.step), c.ticks);
        if (c.step > 1) {
            EXPECT_GE(delays[i], 2) << "frame " << i;
        }
        // Step 1 has no minimum, so its delays may be 1, 2, 1, 2 and the total must still fit at
        // every frame. The other branch takes a last frame of at most 2: for 3 ticks in steps of 2
        // the delays are 3 and 2, and the total of 5 is one more than centiseconds(3) = 4.
        if (i + 1 < count || c.step == 1 || delays[i] > 2) {
            EXPECT_EQ(total, centiseconds(end)) << "frame " << i;
        } else {
            EXPECT_LE(total - centiseconds(end), 1) << "frame " << i;
        }
    }
}

// Both delay tests below run these cases, so giflib and Pillow judge the same movies. The first
// case shows ticks 500, 503 and so on to 518.
const std::vector<MovieCase> movieCases{
    {{"--from", "500", "--ticks", "20", "--step", "3"}, 500, 20, 3}, // wraps past 511
    {{"--ticks", "9", "--step", "1"}, 0, 9, 1},
    {{"--ticks", "1", "--step", "1"}, 0, 1, 1}, // one frame: nothing for browsers to slow
    {{"--ticks", "9"}, 0, 9, 2},                // the last frame covers one tick
    {{"--ticks", "3"}, 0, 3, 2},                // a last frame of one tick, held for 2/100 s
    {{"--ticks=4", "--step=512"}, 0, 4, 512},   // one frame longer than it lasts
    {{"--from", "70", "--ticks", "2", "--step", "512"}, 70, 2, 512},
    {{}, 0, 512, 2}, // one full turn at the default pace
};

// Follows one movie through all its properties: exit status, warning, files left, screen size,
// colours, looping, pixels and delays. The frames compared are composed canvases, so the tool is
// free to store just the changed part of a picture.
TEST_F(CaptureTool, MovieGifShowsEveryFrameAtTheTimersPace) {
    auto reference = startHeadless();
    ASSERT_NE(reference, nullptr);
    const std::vector<uint8_t> palette = widened(headlessPalette(*reference).data());
    for (const MovieCase& c : movieCases) {
        SCOPED_TRACE(testing::Message()
                     << "from " << c.from << " ticks " << c.ticks << " step " << c.step);
        std::vector<std::string> args{"movie", "-o", "@/m.gif"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // Only --step 1 warns that browsers slow such a GIF down, when it has frames to show.
        EXPECT_EQ(result.err.find("browsers") != std::string::npos, c.step == 1 && c.ticks > 1)
            << result.err;
        EXPECT_EQ(written(), std::set<std::string>{"m.gif"});
        Animation animation;
        ASSERT_TRUE(decodeGif(dir / "m.gif", animation));
        EXPECT_EQ(animation.width, 320);
        EXPECT_EQ(animation.height, 200);
        EXPECT_EQ(animation.palette, palette);
        EXPECT_TRUE(animation.loops);
        const std::size_t count = (c.ticks + c.step - 1) / c.step;
        // Checked first, because the loop below indexes the frames by the expected count.
        ASSERT_EQ(animation.frames.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(animation.frames[i] == frameAt(uint32_t(c.from + i * c.step)))
                << "frame " << i;
        expectPace(c, animation.delays);
    }
}

// The delays as another project's GIF reader sees them: Pillow, in Debian's own Python.
TEST_F(CaptureTool, MovieDelaysReadBackWithPillow) {
    const char* python = "/usr/bin/python3";
    // A missing interpreter and a missing module both give a non-zero status here, so the test is
    // skipped, not failed, on such a machine.
    if (std::system("/usr/bin/python3 -c 'import PIL.Image' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow for " << python << " is not installed (package python3-pil)";
    for (const MovieCase& c : movieCases) {
        SCOPED_TRACE(testing::Message() << "ticks " << c.ticks << " step " << c.step);
        std::vector<std::string> args{"movie", "-o", "@/m.gif"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run(args).status, 0);
        // The program sits in single quotes for the shell and gets the GIF's path as its first
        // argument. A frame without a duration raises an error in Python, which the status check
        // below turns into a failure. The list goes to root, beside the output folder and not into
        // it.
        const std::string script =
            std::string(python) +
            " -c 'import sys, PIL.Image, PIL.ImageSequence\n"
            "for f in PIL.ImageSequence.Iterator(PIL.Image.open(sys.argv[1])):"
            " print(f.info[\"duration\"])' " +
            (dir / "m.gif").string() + " > " + (root / "delays").string();
        ASSERT_EQ(std::system(script.c_str()), 0);
        std::istringstream lines(readText(root / "delays"));
        std::vector<int> delays;
        // Pillow gives milliseconds: 30 becomes 3 centiseconds. Reading stops at the first text
        // that is no number, and the missing entries then fail the count in expectPace.
        for (int milliseconds = 0; lines >> milliseconds;)
            delays.push_back(milliseconds / 10);
        expectPace(c, delays);
    }
}

// The fixture sends standard output to a file outside the output folder, which is why written()
// must be empty although a movie was made.
TEST_F(CaptureTool, RawMovieOnStandardOutputIsRgb24Frames) {
    auto reference = startHeadless();
    ASSERT_NE(reference, nullptr);
    const std::vector<uint8_t> palette = widened(headlessPalette(*reference).data());
    const RunResult result =
        run({"movie", "-o", "-", "--raw", "--from", "510", "--ticks", "6", "--step", "2"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(written().empty());
    // 6 ticks in steps of 2 are 3 frames of 192,000 bytes. The exact total of 576,000 leaves no
    // room for a header or for a message mixed into the data.
    ASSERT_EQ(result.out.size(), 3u * 320 * 200 * 3);
    for (uint32_t i = 0; i < 3; ++i) {
        // The frames are ticks 510, 512 and 514, so the movie crosses the end of the 512-tick
        // turn.
        const std::vector<uint8_t> frame = frameAt(510 + 2 * i);
        // Each index is looked up in the widened palette and compared with three bytes of output.
        // The green of pixel 2 in frame 1 is byte (64,000 + 2) * 3 + 1 = 192,007. The cast matters
        // because the output is held as char, which may be signed.
        for (std::size_t p = 0; p < frameBufferBytes; ++p)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(uint8_t(result.out[(i * frameBufferBytes + p) * 3 + k]),
                          palette[frame[p] * 3 + k])
                    << "frame " << i << " pixel " << p;
    }
}

// Checks one export from three sides: the list of files, the raw blocks byte for byte, and the
// converted pictures, palette and mesh read back and compared with the data they come from.
TEST_F(CaptureTool, AssetsAreThePicturesTheMeshAndTheBlocksAsCarried) {
    const RunResult result = run({"assets", "-o", "@/assets"});
    ASSERT_EQ(result.status, 0) << result.err;
    const fs::path a = dir / "assets";
    // Comparing whole sets also catches an extra file. The folder itself is listed because the
    // listing includes directories.
    EXPECT_EQ(written(),
              (std::set<std::string>{"assets", "assets/sphere.png", "assets/title.png",
                                     "assets/background.png", "assets/palette.gpl",
                                     "assets/ring.obj", "assets/mesh.bin", "assets/sphere.bin",
                                     "assets/title.rix", "assets/palette.bin"}));

    auto asVector = [](const auto& block) {
        return std::vector<uint8_t>(block.begin(), block.end());
    };
    EXPECT_EQ(readBytes(a / "mesh.bin"), asVector(objectMeshBlock));
    EXPECT_EQ(readBytes(a / "sphere.bin"), asVector(environmentMapBlock));
    EXPECT_EQ(readBytes(a / "title.rix"), asVector(titlePictureBlock));
    EXPECT_EQ(readBytes(a / "palette.bin"), asVector(paletteBlock));

    auto reference = startHeadless();
    ASSERT_NE(reference, nullptr);
    // The sphere and the background use the palette the headless run holds, which need not equal
    // paletteBlock: composeBackground replaces entries 32 to 63. palette.bin above is compared
    // with the block as carried.
    const std::vector<uint8_t> loaded = widened(headlessPalette(*reference).data());
    expectIndexedPng(a / "sphere.png", 256, 256, asVector(environmentMapBlock), loaded);
    expectIndexedPng(a / "background.png", 320, 200,
                     {headlessBackground(*reference), headlessBackground(*reference) + 64000},
                     loaded);
    // The title picture has its own colours: 10 bytes of header, 768 of palette, and pixels from
    // 778 on. The height of 126 is the number of rows the block holds, not the 200 its header
    // declares.
    expectIndexedPng(a / "title.png", 320, 126,
                     {titlePictureBlock.begin() + 778, titlePictureBlock.end()},
                     widened(titlePictureBlock.data() + 10));

    // The GIMP palette: a header, then one "red green blue<TAB>name" line per loaded colour.
    std::istringstream gpl(readText(a / "palette.gpl"));
    std::string line;
    std::getline(gpl, line);
    EXPECT_EQ(line, "GIMP Palette");
    std::vector<uint8_t> listed;
    while (std::getline(gpl, line)) {
        int r, g, b;
        // A line that does not start with three numbers, such as a name or a comment, gives
        // another count and is skipped. The comparison after the loop then checks the number of
        // colours and their order together.
        if (std::sscanf(line.c_str(), " %d %d %d", &r, &g, &b) == 3)
            listed.insert(listed.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    }
    EXPECT_EQ(listed, loaded);

    // The mesh: vertices, unit normals and 1-based faces with the corner order kept.
    const ObjectMesh mesh = builtInMesh();
    std::istringstream obj(readText(a / "ring.obj"));
    std::vector<MeshVertex> vertices;
    std::vector<std::array<double, 3>> normals;
    std::vector<std::array<int, 6>> faces;
    while (std::getline(obj, line)) {
        MeshVertex v{};
        std::array<double, 3> n{};
        std::array<int, 6> f{};
        // A "vn" line cannot be taken for a vertex: after the v, %d meets an n and nothing is
        // converted. A face needs all six numbers in the corner//normal form; one written any
        // other way is dropped here and shows up in the face count below.
        if (std::sscanf(line.c_str(), "v %d %d %d", &v.x, &v.y, &v.z) == 3)
            vertices.push_back(v);
        else if (std::sscanf(line.c_str(), "vn %lf %lf %lf", &n[0], &n[1], &n[2]) == 3)
            normals.push_back(n);
        else if (std::sscanf(line.c_str(), "f %d//%d %d//%d %d//%d", &f[0], &f[1], &f[2], &f[3],
                             &f[4], &f[5]) == 6)
            faces.push_back(f);
    }
    // The counts come before the loops because the indices of the parsed lists are used to ask the
    // mesh for its own entries.
    ASSERT_EQ(vertices.size(), vertexCount(mesh));
    ASSERT_EQ(normals.size(), vertexCount(mesh));
    ASSERT_EQ(faces.size(), faceCount(mesh));
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const MeshVertex v = meshVertex(mesh, i);
        const MeshNormal n = meshNormal(mesh, i);
        EXPECT_EQ(vertices[i].x, v.x);
        EXPECT_EQ(vertices[i].y, -v.y); // y up, the screen's y down
        EXPECT_EQ(vertices[i].z, v.z);
        // Mesh normals are scaled by 32,000, so a component of 16,000 must read back as 0.5.
        // EXPECT_DOUBLE_EQ allows a difference of 4 units in the last place, so the text has to
        // carry nearly the full precision of a double.
        EXPECT_DOUBLE_EQ(normals[i][0], n.nx / 32000.0) << "normal " << i;
        EXPECT_DOUBLE_EQ(normals[i][1], -n.ny / 32000.0) << "normal " << i;
        EXPECT_DOUBLE_EQ(normals[i][2], n.nz / 32000.0) << "normal " << i;
    }
    for (std::size_t j = 0; j < faces.size(); ++j) {
        const MeshFace f = meshFace(mesh, j);
        // Vertex i and normal i belong together, so each corner's number appears twice, plus 1
        // because OBJ counts from 1: corners 0, 1, 2 become 1//1 2//2 3//3. Negating y alone
        // mirrors the model, which reverses the way each triangle turns while the order of its
        // corners stays the same.
        const std::array<int, 6> expected{f.corner0 + 1, f.corner0 + 1, f.corner1 + 1,
                                          f.corner1 + 1, f.corner2 + 1, f.corner2 + 1};
        EXPECT_EQ(faces[j], expected) << "face " << j;
    }
}

// Every case must end with status 2, a usage text on standard error, nothing on standard output
// and an empty output folder. Most cases name an output inside that folder, so a request accepted
// by mistake leaves a file that written() finds.
TEST_F(CaptureTool, BadRequestsAreRefusedWithUsageAndWriteNothing) {
    const std::vector<std::vector<std::string>> cases{
        {},
        {"snapshot", "-o", "@/x.png"},
        {"frame", "--tick", "1", "-o", "@/x.png", "--bogus"},
        {"frame", "--tick", "-o", "@/x.png"},
        {"frame", "-o", "@/x.png", "--tick"},
        {"frame", "--tick", "-1", "-o", "@/x.png"},
        {"frame", "--tick", "1.5", "-o", "@/x.png"},
        {"frame", "--tick", "12a", "-o", "@/x.png"},
        {"frame", "--tick=", "-o", "@/x.png"},
        {"frame", "--tick", " 3", "-o", "@/x.png"},
        {"frame", "-o", "@/x.png"},
        {"frame", "--tick", "3"},
        {"frame", "--tick", "3", "-o"},
        {"frame", "--tick", "3", "-o", "@/x.png", "--scale", "0"},
        {"frame", "--tick", "3", "-o", "@/x.png", "--scale", "9"},
        {"frame", "--tick", "3", "-o", "@/x.png", "--scale", "two"},
        {"frame", "--tick", "3", "-o", "@/x.png", "--scale"},
        {"frame", "--tick", "3", "-o", "@/x.png", "extra"},
        {"frame", "--tick", "3", "-o", "@/x.png", "--raw"},
        {"frame", "--tick", "3", "-o", "@/x.png", "--aspect=yes"},
        {"movie", "-o", "@/m.gif", "--ticks", "0"},
        {"movie", "-o", "@/m.gif", "--step", "0"},
        {"movie", "-o", "@/m.gif", "--step", "513"},
        {"movie", "-o", "@/m.gif", "--from", "x"},
        {"movie", "-o", "@/m.gif", "--tick", "3"},
        {"movie", "-o", "@/m.gif", "--ticks", "99999999999"},
        {"movie", "--raw"},
        {"movie", "-o", "@/a"}, // no extension, or none that says a format
        {"movie", "-o", "@/ring.gfi"},
        {"assets", "-o", "@/a", "--scale", "2"},
        {"assets"},
        {"assets", "-o", "-"},
        {"--version", "extra"},
        {"frame", "--tick", "3", "@/a.png", "@/b.png"},
        {"frame", "--tick", "3", "-o", ""},
        {"frame", "--ticks", "3", "-o", "@/x.png"},
        {"frame", "--tick", "\x1b[2J\x9b", "-o", "@/x.png"},
        {"frame", "--\x1b[2J", "--tick", "3", "-o", "@/x.png"},
        {"frame", "--tick", "3", "-o", "@/x\xe2\x80\xae.gif"}, // U+202E: would show as x.fig
        // The output's name asks for another format.
        {"frame", "--tick", "3", "-o", "@/x.gif"},
        {"frame", "--tick", "3", "-o", "@/x.JPG"},
        {"movie", "--raw", "-o", "@/x.gif"},
        {"movie", "-o", "@/x.avi"},
        {"movie", "-o", "@/x.rgb"},
        {"movie", "--raw", "-o", "@/x.mp4"},
        {"movie", "--format", "webm", "-o", "@/x.mp4"},
        {"movie", "--format", "flv", "-o", "@/x.flv"},
        {"movie", "--raw", "--format", "mkv", "-o", "-"},
        // Options that do not fit the format, or values out of range.
        {"movie", "--scale", "2", "-o", "@/x.mp4"},
        {"movie", "--size", "720p", "-o", "@/x.gif"},
        {"movie", "--lossless", "--raw", "-o", "@/x.rgb"},
        {"movie", "--fps", "60", "--step", "2", "-o", "@/x.mp4"},
        {"movie", "--fps", "30", "-o", "@/x.mp4"},
        {"movie", "--size", "319x200", "-o", "@/x.mp4"},
        {"movie", "--size", "1921x1080", "-o", "@/x.mp4"},
        {"movie", "--size", "1080", "-o", "@/x.mp4"},
        {"movie", "--scaling", "blur", "-o", "@/x.mp4"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& arg : args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        const RunResult result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("Usage: copperstar-capture"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
        EXPECT_TRUE(written().empty());
        // Option text is shown with its control characters and the characters that turn
        // the line round escaped.
        for (std::size_t i = 0; i < result.err.size(); ++i) {
            // Without the cast a byte above 0x7f could be negative and pass for a control
            // character. The rule admits 0x20 to 0x7e and, below that, the newline alone, so both
            // the escape byte and raw UTF-8 bytes fail it.
            const auto c = uint8_t(result.err[i]);
            EXPECT_TRUE(c >= 0x20 ? c < 0x7f : c == '\n') << "byte " << i << ": " << result.err;
        }
        if (args.size() == 5 && args[4].ends_with("\xae.gif")) {
            EXPECT_NE(result.err.find("x\\u202e.gif"), std::string::npos) << result.err;
        }
    }
}

// Compares whole files with one reference, so a spelling that was accepted but misread would show.
// run() replaces just the @ and finds it anywhere in an argument, which is why forms such as
// -o@/a.png work here.
TEST_F(CaptureTool, OptionSpellingsAndNumbersOfAnyLengthAgree) {
    ASSERT_EQ(run({"frame", "--tick", "5", "--scale", "2", "-o", "@/ref.png"}).status, 0);
    const std::vector<uint8_t> reference = readBytes(dir / "ref.png");
    // The numbers with leading zeros must be read as decimal and must not be refused for their
    // length.
    const std::vector<std::vector<std::string>> spellings{
        {"frame", "--tick=5", "--scale=2", "-o@/a.png"},
        {"frame", "--tick", "00000000000000000000005", "--scale", "000000000002",
         "--output=@/a.png"},
        {"frame", "--scale", "02", "--tick", "517", "--output", "@/a.png"}, // 517 = 5 + 512
        {"frame", "--ti=5", "--sc", "2", "@/a.png"},                        // abbreviations
        {"frame", "--tick", "5", "--scale", "2", "--", "@/a.png"},
        {"frame", "--tick", "5", "@/a.png", "--scale", "2"},
    };
    for (const auto& args : spellings) {
        // The trace reads arguments 1 to 3, so a new spelling needs at least four entries.
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
        const RunResult result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(readBytes(dir / "a.png") == reference);
        // Removing the file makes the next spelling write its own; otherwise an earlier correct
        // result could be compared again.
        fs::remove(dir / "a.png");
    }
    // --aspect is --no-square-pixels, the hosts' name; the last one given wins.
    ASSERT_EQ(run({"frame", "--tick", "5", "--aspect", "-o", "@/stretched.png"}).status, 0);
    const std::vector<uint8_t> stretched = readBytes(dir / "stretched.png");
    const std::pair<std::vector<std::string>, bool> aspects[] = {
        {{"--no-square-pixels"}, true},
        {{"--square-pixels", "--aspect"}, true},
        {{"--aspect", "--square-pixels"}, false},
        {{"--no-sq"}, true},
        {{}, false},
    };
    ASSERT_EQ(run({"frame", "--tick", "5", "-o", "@/square.png"}).status, 0);
    const std::vector<uint8_t> square = readBytes(dir / "square.png");
    // If the two references were equal, the checks below would pass whichever option won.
    ASSERT_FALSE(square == stretched);
    for (const auto& [spelling, isStretched] : aspects) {
        std::vector<std::string> args{"frame", "--tick", "5", "-o", "@/a.png"};
        args.insert(args.end(), spelling.begin(), spelling.end());
        SCOPED_TRACE(args.size() > 5 ? args[5] : "no option");
        const RunResult result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(readBytes(dir / "a.png") == (isStretched ? stretched : square));
        fs::remove(dir / "a.png");
    }
}

// The messages of a bad command line are the windowed hosts' ("--scale '9': give ..."), each
// followed by the command's usage and where its help is.
TEST_F(CaptureTool, BadOptionsAreSaidAsTheHostsSayThem) {
    // Each pair is a command line and the exact first line it must produce, without the program's
    // name in front. The control character in one argument is expected in its escaped form.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"frame", "--tick", "1", "--scale", "9", "-o", "@/x.png"},
         "--scale '9': give a whole number from 1 to 8"},
        {{"frame", "--tick", "x", "-o", "@/x.png"}, "--tick 'x': give a whole number, 0 or more"},
        {{"frame", "--tick"}, "option '--tick' needs a value"},
        {{"frame", "--tick", "1", "-o"}, "option '--output' needs a value"},
        {{"frame", "--tick", "1", "-o", ""}, "--output '': give a file"},
        {{"frame", "--tick", "1", "--aspect=yes", "@/x.png"}, "option '--aspect' takes no value"},
        {{"frame", "-x"}, "unknown option '-x'"},
        {{"frame", "--tick", "1"}, "give the output: -o FILE"},
        {{"frame", "-o", "@/x.png"}, "give the tick of the frame: --tick N"},
        {{"movie", "--s", "2", "-o", "@/x.gif"}, "ambiguous option '--s'"},
        {{"movie", "--foo=1", "-o", "@/x.gif"}, "unknown option '--foo=1'"},
        {{"movie", "--tick", "3", "-o", "@/x.gif"},
         "movie has no option '--tick': --from N gives the first tick"},
        {{"movie", "--ticks", "0", "-o", "@/x.gif"},
         "--ticks '0': give a whole number from 1 to 4294967295"},
        {{"movie", "--step", "513", "-o", "@/x.gif"},
         "--step '513': give a whole number from 1 to 512"},
        {{"movie", "--scaling", "blur", "-o", "@/x.mp4"},
         "--scaling 'blur': give sharp, integer or nearest"},
        {{"movie", "--size", "1x1", "-o", "@/x.mp4"},
         "--size '1x1': give WIDTHxHEIGHT, from 320x200 to 7680x4320, or 720p, 1080p, 1440p or "
         "2160p"},
        {{"movie", "--fps", "30", "-o", "@/x.mp4"}, "--fps '30': give 50 or 60"},
        {{"movie", "--format", "flv", "-o", "-"},
         "--format 'flv': give gif, raw, mp4, mov, mkv, webm, nut, webp or png"},
        {{"movie", "-o", "@/a.gif", "b\x1b.gif"},
         "unexpected argument 'b\\x1b.gif' (the output is given already)"},
        {{"assets"}, "give the folder to write into: -o DIR"},
        {{"assets", "-o", "-"}, "assets are written into a folder, not standard output"},
        {{"films"}, "unknown command 'films'"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const RunResult result = run(args);
        EXPECT_EQ(result.status, 2);
        // An unknown command has no usage of its own, so films expects the general texts: "Usage:
        // copperstar-capture " and "Try 'copperstar-capture --help'". For frame both contain
        // "frame " as well.
        const std::string command = args.front() == "films" ? "" : args.front() + " ";
        const std::string usage = "Usage: copperstar-capture " + command;
        const std::string tryHelp =
            "Try 'copperstar-capture " + command + "--help' for more information.\n";
        // The first line is compared with its newline. If there is no newline at all, npos + 1
        // wraps to 0, the piece is empty and the comparison fails.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                  "copperstar-capture: " + message + "\n");
        // The leading newline demands that the usage starts a line of its own after the message.
        EXPECT_NE(result.err.find("\n" + usage), std::string::npos) << result.err;
        EXPECT_TRUE(result.err.ends_with(tryHelp)) << result.err;
    }
}

// "--help > /dev/full" fails as coreutils' tools do; shown on a full device of the test's own.
TEST_F(CaptureTool, TextOnAFullStandardOutputFails) {
    const fs::path full = root / "full";
    // Making a device node takes privileges, so an ordinary user's run skips the test. The node is
    // in root and goes away with it in TearDown.
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"movie", "--help"}}) {
        SCOPED_TRACE(args.front());
        RunSetting setting;
        setting.standardOutput = full;
        const RunResult result = run(args, setting);
        // A failed write ends with 1, unlike the 2 of a bad command line.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "copperstar-capture: cannot write standard output: No space left on "
                              "device\n");
    }
    // The tool must have written to the node, not replaced or removed it, so it still has to be a
    // character device afterwards.
    struct stat info {};
    ASSERT_EQ(stat(full.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// ring.obj read by a standard parser (assimp, through its own exporter to ASCII PLY): a closed
// surface, every edge met once each way, a positive volume, every face turning counter-clockwise
// about its own vertex normals, y up as the screen's down.
TEST_F(CaptureTool, RingObjLoadsRightSideOutInAssimp) {
    if (std::system("command -v assimp > /dev/null") != 0)
        GTEST_SKIP() << "assimp is not installed (package assimp-utils)";
    ASSERT_EQ(run({"assets", "-o", "@/a"}).status, 0);
    const std::string command = "assimp export " + (dir / "a" / "ring.obj").string() + " " +
                                (root / "ring.ply").string() + " -fply -jiv > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream ply(readText(root / "ring.ply"));
    std::string line;
    // The header is read line by line for the two totals; lines that do not match leave them
    // unchanged. The loop ends just after end_header, with the stream at the first vertex.
    std::size_t vertexTotal = 0, faceTotal = 0;
    while (std::getline(ply, line) && line != "end_header") {
        std::sscanf(line.c_str(), "element vertex %zu", &vertexTotal);
        std::sscanf(line.c_str(), "element face %zu", &faceTotal);
    }
    const ObjectMesh mesh = builtInMesh();
    // Only the number of faces must equal the mesh's. The vertices may be fewer or more, as the
    // export joins identical ones.
    ASSERT_EQ(faceTotal, faceCount(mesh));
    // Each vertex is taken as six numbers in the order of the file, position first, so component k
    // of the normal is at 3 + k.
    std::vector<std::array<double, 6>> vertices(vertexTotal); // position, normal
    for (auto& v : vertices)
        for (double& value : v)
            ply >> value;
    using Point = std::array<double, 3>;
    auto point = [&](int i) { return Point{vertices[i][0], vertices[i][1], vertices[i][2]}; };
    double volume = 0;
    // The key is the position, not the index: two vertices at one place with different normals
    // have different numbers, and a closed surface would look open along them. Exact comparison
    // works because equal text reads as equal doubles.
    std::map<std::pair<Point, Point>, int> edges; // directed, by position
    int agreeing = 0;
    for (std::size_t f = 0; f < faceTotal; ++f) {
        int corners = 0, i[3];
        ply >> corners >> i[0] >> i[1] >> i[2];
        ASSERT_EQ(corners, 3);
        const Point a = point(i[0]), b = point(i[1]), c = point(i[2]);
        // u and w are two sides from corner a. Their cross product points to the side from which
        // the corners turn counter-clockwise.
        const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]},
            w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Point cross{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                          u[0] * w[1] - u[1] * w[0]};
        // Signed volume of the tetrahedron between the origin and the face. For corners (1,0,0),
        // (0,1,0), (0,0,1) it is 1/6. Over a closed surface the parts outside cancel, and the sum
        // is positive when the faces turn counter-clockwise seen from outside.
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6;
        // Sums the products of the face's direction with its three vertex normals; a positive sum
        // means the triangle faces the way its normals point.
        double facing = 0;
        for (int k = 0; k < 3; ++k)
            for (int axis = 0; axis < 3; ++axis)
                facing += cross[axis] * vertices[i[k]][3 + axis];
        agreeing += facing > 0;
        // Each side is entered in the direction this face runs along it. A neighbour that turns
        // the same way runs along the shared side in the opposite direction.
        ++edges[{a, b}];
        ++edges[{b, c}];
        ++edges[{c, a}];
    }
    EXPECT_EQ(agreeing, int(faceTotal));
    EXPECT_GT(volume, 0);
    // A count above 1 would mean a doubled or turned-over face, and a missing opposite edge a hole
    // in the surface.
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "an open edge";
    }
    // The top of the screen (y down, negative) is the top of the model (y up, positive).
    const MeshVertex first = meshVertex(mesh, 0);
    // With no edges at all, the loop above would have passed without checking anything.
    EXPECT_EQ(edges.empty(), false);
    // The export may renumber the vertices, so mesh vertex 0 is looked for among all of them, with
    // its y negated.
    bool found = false;
    for (const auto& v : vertices)
        found = found || (v[0] == first.x && v[1] == -first.y && v[2] == first.z);
    EXPECT_TRUE(found);
}

// Help and version are answers, not errors: status 0 and text on standard output. For the
// commands' help, standard error must also be empty, and none of the runs may leave a file.
TEST_F(CaptureTool, HelpAndVersionGoToStandardOutput) {
    for (const char* command : {"frame", "movie", "assets"}) {
        SCOPED_TRACE(command);
        for (const char* flag : {"--help", "-h"}) {
            const RunResult result = run({command, flag});
            EXPECT_EQ(result.status, 0);
            // rfind with position 0 can match only at the very start, so this tests how the text
            // begins without searching the rest.
            EXPECT_EQ(result.out.rfind(std::string("Usage: copperstar-capture ") + command, 0), 0u)
                << result.out;
            EXPECT_TRUE(result.err.empty());
            // Lines of at most 79 columns, as the hosts' --help.
            std::istringstream lines(result.out);
            for (std::string line; std::getline(lines, line);)
                EXPECT_LE(line.size(), 79u) << line;
        }
    }
    // The ffmpeg recipe of movie --help is run as written by tests/capture/ffmpeg_recipe.sh.
    const std::string movieHelp = run({"movie", "--help"}).out;
    // --help says how the tool ends, in the section help2man makes of it.
    EXPECT_NE(movieHelp.find("\nExit status:\n"), std::string::npos);
    EXPECT_NE(movieHelp.find("SIGPIPE"), std::string::npos);
    const RunResult general = run({"--help"});
    EXPECT_EQ(general.status, 0);
    EXPECT_EQ(general.out.rfind("Usage: copperstar-capture COMMAND", 0), 0u);
    // The general help must name each of these formats, so one that is dropped from the text is
    // noticed here.
    for (const char* format : {"GIF", "MP4", "MOV", "MKV", "WebM", "NUT", "WebP", "APNG", "RGB24"})
        EXPECT_NE(general.out.find(format), std::string::npos) << format;
    EXPECT_NE(general.out.find("\nExit status:\n"), std::string::npos); // the manual page's
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("copperstar-capture ", 0), 0u);
    EXPECT_TRUE(written().empty());
}

} // namespace
} // namespace copperstar
