// copperstar-capture: runs the intro's own start-up and frame code without a display and
// writes what it draws: single frames, animations, and the built-in pictures and data.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "data/blocks.h"
#include "data/mesh.h"
#include "frame/headless.h"
#include "images.h"
#include "output_file.h"
#include "platform/machine_services.h"

#ifndef COPPERSTAR_VERSION
#define COPPERSTAR_VERSION "unknown"
#endif

namespace copperstar::capture {
namespace {

constexpr int statusUsage = 2;
constexpr int statusFailed = 1;

const char* const generalUsage =
    "usage: copperstar-capture <command> [options]\n"
    "\n"
    "Runs the copperstar intro without a display and writes what it draws.\n"
    "\n"
    "commands:\n"
    "  frame    one frame as an indexed PNG\n"
    "  movie    the turning ring as a looping GIF, or as raw RGB24 frames\n"
    "  assets   the sphere, the title, the background, the palette and the ring as files\n"
    "\n"
    "  copperstar-capture <command> --help   the options of a command\n"
    "  copperstar-capture --version          the version\n";

const char* const frameUsage =
    "usage: copperstar-capture frame --tick N -o FILE.png [--scale K] [--aspect]\n";
const char* const frameHelp =
    "\n"
    "Writes the frame that the intro draws after N timer ticks (about 70 a second) as a\n"
    "320x200 8-bit indexed PNG whose palette is the intro's 256 colours.\n"
    "\n"
    "  --tick N        timer ticks since the start, a non-negative integer; the picture\n"
    "                  repeats every 512 ticks\n"
    "  -o, --output FILE\n"
    "                  the PNG to write; - for standard output\n"
    "  --scale K       repeat every pixel K times across and down, K from 1 to 8 (default 1)\n"
    "  --aspect        also stretch the rows to the 4:3 shape of the display (320K x 240K)\n"
    "  -h, --help      this text\n";

const char* const movieUsage = "usage: copperstar-capture movie -o FILE.gif [--from N] [--ticks "
                               "COUNT] [--step S] [--scale K] [--raw]\n";
const char* const movieHelp =
    "\n"
    "Writes the turning ring as a looping animated GIF: one frame every S timer ticks from\n"
    "tick N on, COUNT ticks in all, with frame delays that keep the intro's pace of about\n"
    "70.0018 ticks a second. Many viewers slow down frames shorter than 2/100 s: for a GIF\n"
    "meant for a web page, use --step 2 or more.\n"
    "\n"
    "  -o, --output FILE\n"
    "                  the file to write; - for standard output\n"
    "  --from N        the first tick (default 0)\n"
    "  --ticks COUNT   the ticks covered, at least 1 (default 512, one full turn)\n"
    "  --step S        ticks from one frame to the next, 1 to 512 (default 1)\n"
    "  --scale K       repeat every pixel K times across and down, K from 1 to 8 (default 1)\n"
    "  --raw           raw RGB24 frames, one after another, instead of a GIF, e.g.\n"
    "                    copperstar-capture movie -o - --raw | ffmpeg -f rawvideo \\\n"
    "                      -pixel_format rgb24 -video_size 320x200 -framerate 70 -i - ring.mp4\n"
    "                  (with --step S the frame rate is 70/S, with --scale K the size 320K x "
    "200K)\n"
    "  -h, --help      this text\n";

const char* const assetsUsage = "usage: copperstar-capture assets -o DIR\n";
const char* const assetsHelp =
    "\n"
    "Writes the built-in pictures and data into DIR (made when missing):\n"
    "  sphere.png       the 256x256 sphere map, indexed, with the intro's colours\n"
    "  title.png        the 320x126 title picture, indexed, with its own colours\n"
    "  background.png   the composed background, indexed, with the intro's colours\n"
    "  palette.gpl      the intro's colours as a GIMP palette\n"
    "  ring.obj         the ring with its normals, faces in mesh order\n"
    "  mesh.bin, sphere.bin, title.rix, palette.bin\n"
    "                   the data blocks exactly as the intro carries them\n"
    "\n"
    "  -o, --output DIR the folder to write into\n"
    "  -h, --help       this text\n";

int usageError(const char* usage, const std::string& problem) {
    std::fprintf(stderr, "copperstar-capture: %s\n%s", problem.c_str(), usage);
    return statusUsage;
}

// Reads the command's arguments one option at a time: "--name value", "--name=value", "-o value".
struct ArgumentReader {
    std::vector<std::string_view> args;
    std::size_t next = 0;
    std::string_view name;  // the option just read
    std::string_view value; // its value, once takeValue succeeded
    bool inlineValue = false;

    bool more() const { return next < args.size(); }
    void read() {
        std::string_view arg = args[next++];
        inlineValue = false;
        const std::size_t equals = arg.find('=');
        if (arg.starts_with("--") && equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        } else {
            name = arg;
        }
    }
    bool takeValue() {
        if (inlineValue)
            return true;
        if (next >= args.size())
            return false;
        value = args[next++];
        return true;
    }
};

// A tick count of any length, kept modulo 512 (the angles repeat every 512 ticks).
bool parseTick(std::string_view text, uint32_t& tick) {
    if (text.empty())
        return false;
    uint32_t phase = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        phase = (phase * 10 + uint32_t(c - '0')) % 512;
    }
    tick = phase;
    return true;
}

bool parseCount(std::string_view text, uint32_t low, uint32_t high, uint32_t& result) {
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value < low || value > high)
        return false;
    result = uint32_t(value);
    return true;
}

// The options shared by the commands; each command accepts only its own.
struct Options {
    bool help = false;
    std::string output;
    bool hasOutput = false;
    bool hasTick = false;
    uint32_t tick = 0; // mod 512
    uint32_t from = 0; // mod 512
    uint32_t ticks = 512;
    uint32_t step = 1;
    uint32_t scale = 1;
    bool aspect = false;
    bool raw = false;
};

enum class Command { frame, movie, assets };

// Empty when the arguments are good; otherwise what is wrong with them.
std::string parseOptions(Command command, ArgumentReader& reader, Options& options) {
    while (reader.more()) {
        reader.read();
        const std::string_view name = reader.name;
        const std::string shown(name);
        auto needValue = [&]() { return reader.takeValue(); };
        if (name == "-h" || name == "--help") {
            options.help = true;
            return {};
        }
        if (name == "-o" || name == "--output") {
            if (!needValue())
                return "option " + shown + " needs a value";
            if (reader.value.empty())
                return "option " + shown + " needs a non-empty value";
            options.output = std::string(reader.value);
            options.hasOutput = true;
        } else if (command == Command::frame && name == "--tick") {
            if (!needValue() || !parseTick(reader.value, options.tick))
                return "option --tick needs a non-negative integer";
            options.hasTick = true;
        } else if (command == Command::movie && name == "--from") {
            if (!needValue() || !parseTick(reader.value, options.from))
                return "option --from needs a non-negative integer";
        } else if (command == Command::movie && name == "--ticks") {
            if (!needValue() || !parseCount(reader.value, 1, UINT32_MAX, options.ticks))
                return "option --ticks needs a positive integer";
        } else if (command == Command::movie && name == "--step") {
            if (!needValue() || !parseCount(reader.value, 1, 512, options.step))
                return "option --step needs an integer from 1 to 512";
        } else if (command != Command::assets && name == "--scale") {
            if (!needValue() || !parseCount(reader.value, 1, 8, options.scale))
                return "option --scale needs an integer from 1 to 8";
        } else if (command == Command::frame && name == "--aspect" && !reader.inlineValue) {
            options.aspect = true;
        } else if (command == Command::movie && name == "--raw" && !reader.inlineValue) {
            options.raw = true;
        } else if (name.starts_with("-") && name != "-") {
            return "unknown option " + shown;
        } else {
            return "unexpected argument " + shown;
        }
    }
    if (!options.hasOutput)
        return "option -o is required";
    if (command == Command::frame && !options.hasTick)
        return "option --tick is required";
    return {};
}

std::unique_ptr<HeadlessRun> startOrReport() {
    auto run = startHeadless();
    if (run == nullptr)
        std::fprintf(stderr, "copperstar-capture: the intro could not start\n");
    return run;
}

// Writes one file through write(out); reports the failure. true when the file is in place.
template <typename Write> bool writeFile(const std::string& path, Write write) {
    OutputFile out;
    if (!openOutput(out, path)) {
        reportOutputError(path, out.errorNumber);
        return false;
    }
    write(out);
    if (!commitOutput(out)) {
        reportOutputError(path, out.errorNumber);
        return false;
    }
    return true;
}

int runFrame(const Options& options) {
    auto run = startOrReport();
    if (run == nullptr)
        return statusFailed;
    const uint8_t* frame = renderTickFrame(*run, options.tick);
    const IndexedImage picture = makeImage(frame, screenWidth, screenHeight);
    IndexedImage scaled;
    scaleImage(picture, int(options.scale), options.aspect, scaled);
    const Rgb8Palette palette = widenPalette(headlessPalette(*run).data());
    const bool ok =
        writeFile(options.output, [&](OutputFile& out) { writePng(out, scaled, palette); });
    return ok ? 0 : statusFailed;
}

// The centiseconds from the first frame to tick offset t, to the nearest, at the timer's
// rate of timerInputHz / timerDivisorRun (about 70.0018) ticks a second.
uint64_t centisecondsAt(uint64_t t) {
    const uint64_t numerator = t * 100u * timerDivisorRun;
    return (2 * numerator + timerInputHz) / (2 * uint64_t(timerInputHz));
}

struct Progress {
    bool shown = false;
    uint64_t total = 0;
    int drawn = -1; // the last width drawn
};

void showProgress(Progress& progress, uint64_t done) {
    if (!progress.shown)
        return;
    constexpr int barWidth = 40;
    const int filled = int(done * barWidth / progress.total);
    if (filled == progress.drawn && done != progress.total)
        return;
    progress.drawn = filled;
    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[barWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %llu/%llu frames", bar, static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(progress.total));
    if (done == progress.total)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

int runMovie(const Options& options) {
    auto run = startOrReport();
    if (run == nullptr)
        return statusFailed;
    const Rgb8Palette palette = widenPalette(headlessPalette(*run).data());
    const int scale = int(options.scale);
    const uint64_t frameCount = (uint64_t(options.ticks) + options.step - 1) / options.step;

    OutputFile out;
    if (!openOutput(out, options.output)) {
        reportOutputError(options.output, out.errorNumber);
        return statusFailed;
    }
    GifEncoder gif;
    if (!options.raw)
        beginGif(gif, out, screenWidth * scale, screenHeight * scale, palette);

    Progress progress{isatty(STDERR_FILENO) == 1, frameCount, -1};
    IndexedImage picture;
    IndexedImage scaled;
    uint64_t shownUntil = 0; // centiseconds covered by the frames so far
    for (uint64_t i = 0; i < frameCount && out.errorNumber == 0; ++i) {
        const uint64_t offset = i * options.step;
        const uint8_t* frame = renderTickFrame(*run, uint32_t((options.from + offset) % 512));
        picture.width = screenWidth;
        picture.height = screenHeight;
        picture.pixels.assign(frame, frame + frameBufferBytes);
        scaleImage(picture, scale, false, scaled);
        if (options.raw) {
            writeRgb24(out, scaled, palette);
        } else {
            // Each frame lasts until the next one's tick (the last one to the end): the
            // delays add up to the nearest centisecond of the whole span.
            const uint64_t end = std::min<uint64_t>(offset + options.step, options.ticks);
            const uint64_t until = centisecondsAt(end);
            addGifFrame(gif, scaled, uint16_t(until - shownUntil));
            shownUntil = until;
        }
        showProgress(progress, i + 1);
    }
    if (!options.raw)
        endGif(gif);
    if (progress.shown && progress.drawn >= 0 && out.errorNumber != 0)
        std::fputc('\n', stderr);
    if (!commitOutput(out)) {
        reportOutputError(options.output, out.errorNumber);
        return statusFailed;
    }
    return 0;
}

void writeText(OutputFile& out, const std::string& text) {
    writeOutput(out, text.data(), text.size());
}

// v / 32,000 as an exact decimal (32,000 = 2^8 · 125, so eight places always suffice).
std::string unitComponent(int32_t v) {
    const bool negative = v < 0;
    const uint64_t scaled =
        uint64_t(negative ? -int64_t(v) : int64_t(v)) * 3125u; // v · 10^8 / 32,000
    std::string text = (negative ? "-" : "") + std::to_string(scaled / 100000000u);
    uint64_t fraction = scaled % 100000000u;
    if (fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%08llu", static_cast<unsigned long long>(fraction));
        std::string part = digits;
        while (part.back() == '0')
            part.pop_back();
        text += part;
    }
    return text;
}

std::string ringObj() {
    const ObjectMesh mesh = builtInMesh();
    std::string text;
    text += "# copperstar ring: " + std::to_string(vertexCount(mesh)) + " vertices, " +
            std::to_string(faceCount(mesh)) + " triangles, in the order the intro keeps them.\n";
    text += "# Object units; y points down as on the screen. Normal i belongs to vertex i.\n";
    text += "o ring\n";
    for (std::size_t i = 0; i < vertexCount(mesh); ++i) {
        const MeshVertex v = meshVertex(mesh, i);
        text += "v " + std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) +
                "\n";
    }
    for (std::size_t i = 0; i < vertexCount(mesh); ++i) {
        const MeshNormal n = meshNormal(mesh, i);
        text += "vn " + unitComponent(n.nx) + " " + unitComponent(n.ny) + " " +
                unitComponent(n.nz) + "\n";
    }
    for (std::size_t j = 0; j < faceCount(mesh); ++j) {
        const MeshFace f = meshFace(mesh, j);
        text += "f";
        for (uint16_t corner : {f.corner0, f.corner1, f.corner2}) {
            const std::string index = std::to_string(unsigned(corner) + 1);
            text += " " + index + "//" + index;
        }
        text += "\n";
    }
    return text;
}

std::string gimpPalette(const Rgb8Palette& palette) {
    std::string text = "GIMP Palette\nName: copperstar\nColumns: 16\n#\n";
    char line[64];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %d\n", palette[3 * i],
                      palette[3 * i + 1], palette[3 * i + 2], i);
        text += line;
    }
    return text;
}

int runAssets(const Options& options) {
    const std::string& folder = options.output;
    if (folder == "-")
        return usageError(assetsUsage, "assets are written into a folder, not standard output");
    if (mkdir(folder.c_str(), 0777) != 0) {
        struct stat info {};
        if (errno != EEXIST || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            const int error = errno == EEXIST ? ENOTDIR : errno;
            std::fprintf(stderr, "copperstar-capture: cannot write into %s: %s\n", folder.c_str(),
                         std::strerror(error));
            return statusFailed;
        }
    }
    auto run = startOrReport();
    if (run == nullptr)
        return statusFailed;
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    const Rgb8Palette loaded = widenPalette(headlessPalette(*run).data());

    constexpr std::size_t titlePaletteOffset = 10;
    constexpr std::size_t titlePixelsOffset = 778;
    constexpr int titleRows = int((titlePictureBytes - titlePixelsOffset) / screenWidth);
    const Rgb8Palette titleColours = widenPalette(titlePictureBlock.data() + titlePaletteOffset);

    auto png = [&](const char* name, const IndexedImage& image, const Rgb8Palette& palette) {
        return writeFile(base + name, [&](OutputFile& out) { writePng(out, image, palette); });
    };
    auto bytes = [&](const char* name, const uint8_t* data, std::size_t size) {
        return writeFile(base + name, [&](OutputFile& out) { writeOutput(out, data, size); });
    };
    auto text = [&](const char* name, const std::string& content) {
        return writeFile(base + name, [&](OutputFile& out) { writeText(out, content); });
    };

    bool ok = png("sphere.png", makeImage(environmentMapBlock.data(), 256, 256), loaded) &&
              png("title.png",
                  makeImage(titlePictureBlock.data() + titlePixelsOffset, screenWidth, titleRows),
                  titleColours) &&
              png("background.png", makeImage(headlessBackground(*run), screenWidth, screenHeight),
                  loaded) &&
              text("palette.gpl", gimpPalette(loaded)) && text("ring.obj", ringObj()) &&
              bytes("mesh.bin", objectMeshBlock.data(), objectMeshBlock.size()) &&
              bytes("sphere.bin", environmentMapBlock.data(), environmentMapBlock.size()) &&
              bytes("title.rix", titlePictureBlock.data(), titlePictureBlock.size()) &&
              bytes("palette.bin", paletteBlock.data(), paletteBlock.size());
    return ok ? 0 : statusFailed;
}

int runCapture(int argc, char** argv) {
    if (argc < 2)
        return usageError(generalUsage, "no command given");
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help") {
        std::fputs(generalUsage, stdout);
        return 0;
    }
    if (first == "--version") {
        if (argc > 2)
            return usageError(generalUsage, "--version takes no arguments");
        std::printf("copperstar-capture %s\n", COPPERSTAR_VERSION);
        return 0;
    }
    Command command;
    const char* usage;
    const char* help;
    if (first == "frame") {
        command = Command::frame;
        usage = frameUsage;
        help = frameHelp;
    } else if (first == "movie") {
        command = Command::movie;
        usage = movieUsage;
        help = movieHelp;
    } else if (first == "assets") {
        command = Command::assets;
        usage = assetsUsage;
        help = assetsHelp;
    } else {
        return usageError(generalUsage, "unknown command " + std::string(first));
    }

    ArgumentReader reader;
    for (int i = 2; i < argc; ++i)
        reader.args.emplace_back(argv[i]);
    Options options;
    const std::string problem = parseOptions(command, reader, options);
    if (options.help) {
        std::printf("%s%s", usage, help);
        return 0;
    }
    if (!problem.empty())
        return usageError(usage, problem);

    switch (command) {
    case Command::frame:
        return runFrame(options);
    case Command::movie:
        return runMovie(options);
    case Command::assets:
        return runAssets(options);
    }
    return statusFailed;
}

} // namespace
} // namespace copperstar::capture

int main(int argc, char** argv) {
    return copperstar::capture::runCapture(argc, argv);
}
