#include "options.h"

#include <cctype>
#include <getopt.h>
#include <utility>

#include "machine/console_text.h"

#ifndef COPPERSTAR_VERSION
#define COPPERSTAR_VERSION "unknown"
#endif

namespace copperstar::capture {
namespace {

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

// How outputs are written and how the tool ends, after each command's options.
const char* const outputHelp =
    "\n"
    "The output is opened before anything is drawn, as a shell's > opens it: the system's\n"
    "permissions, ACLs and link protections decide whether it may be written. A file of\n"
    "your own with one name is replaced only when complete (written as an unnamed file in\n"
    "its folder); any other file that may be written (other names, another owner, an ACL, a\n"
    "folder closed to new names) is rewritten in place once its new length is reserved, and\n"
    "keeps its owner, links, ACLs and attributes. Devices, FIFOs, sockets and - are written\n"
    "directly. The output may also be given as the last argument (after -- when it starts\n"
    "with -).\n";

// How the tool ends, at the end of every --help.
const char* const exitStatusHelp =
    "\n"
    "Exit status:\n"
    "  0  the output was written\n"
    "  1  it could not be written (one line on standard error says why; nothing changed)\n"
    "  2  a bad option or value, or binary output to a terminal\n"
    "A reader that goes away (a pipe into head) ends the tool quietly by SIGPIPE, as it\n"
    "ends cat.\n";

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

const char* const movieUsage =
    "usage: copperstar-capture movie -o FILE [--from N] [--ticks COUNT] [--step S | --fps F]\n"
    "                                [--format F] [--lossless] [--size WxH] [--scaling MODE]\n"
    "                                [--scale K] [--aspect] [--raw]\n";
const char* const movieHelp =
    "\n"
    "Writes the turning ring from tick N on, COUNT ticks in all, at the intro's own pace: the\n"
    "timer runs at 1193180/17045 (about 70.0018) ticks a second. The format is chosen by the\n"
    "output's extension, or by --format:\n"
    "  .gif            a looping GIF, one frame every S ticks (delays in whole 1/100 s)\n"
    "  .mp4 .mov .mkv  H.264 (libx264) in 4:2:0 at CRF 12, sharp enough for single pixels;\n"
    "                  MP4 with its index in front (faststart)\n"
    "  .webm           VP9 (libvpx-vp9) in 4:2:0 at CRF 12\n"
    "  .nut            H.264 as .mkv, for a pipe\n"
    "  .webp .png      lossless looping animations (WebP; APNG) whose frame times are whole\n"
    "                  milliseconds that add up to the intro's time: browsers play them at\n"
    "                  the full 70 frames a second\n"
    "  --raw           raw RGB24 frames, one after another (.rgb or any name), e.g.\n"
    "                    copperstar-capture movie --raw -o - | ffmpeg -y -f rawvideo \\\n"
    "                      -pixel_format rgb24 -video_size 320x200 -framerate 238636/3409 \\\n"
    "                      -i - -vf scale=1920:1200:flags=neighbor -c:v libx264 -crf 12 \\\n"
    "                      -pix_fmt yuv420p ring.mp4\n"
    "                  (with --step S the rate is 238636/(3409 S); with --scale K and\n"
    "                  --aspect the size is 320K x 200K or 320K x 240K)\n"
    "A video's frame rate is exactly the timer's rate (divided by S; Matroska and WebM keep\n"
    "times to the millisecond), unless --fps asks for 50 or 60. Colours are converted with\n"
    "BT.709 at 720 lines or more and BT.601 below, limited range, and tagged so. A movie\n"
    "that cannot fit in the free space of the output's file system is refused before\n"
    "anything is written (for a video or an animation the least size is an estimate).\n"
    "\n"
    "  -o, --output FILE\n"
    "                  the file to write; - for standard output (a GIF, or the --format asked\n"
    "                  for: mkv, nut and webm stream as they are written, mp4 and mov are\n"
    "                  then fragmented)\n"
    "  --from N        the first tick (default 0)\n"
    "  --ticks COUNT   the ticks covered, at least 1 (default 512, one full turn)\n"
    "  --step S        ticks from one frame to the next, 1 to 512 (default 2 for a GIF, 1\n"
    "                  otherwise). A GIF's delays are whole 1/100 s, and browsers slow down\n"
    "                  frames shorter than 2/100 s: with --step 1 a GIF plays at about a\n"
    "                  quarter of its speed in them.\n"
    "  --fps F         50 or 60 frames a second, each showing the tick that the intro shows\n"
    "                  at that moment (videos and animations; not with --step)\n"
    "  --format F      gif, raw, mp4, mov, mkv, webm, nut, webp or png (APNG): the format when\n"
    "                  the name does not say it (standard output)\n"
    "  --lossless      a master whose decoded pixels are exactly the frames: FFV1 in .mkv and\n"
    "                  .nut, H.264 4:4:4 lossless in RGB in .mp4 and .mov, VP9 lossless in\n"
    "                  RGB in .webm\n"
    "  --size WxH      the stored frame, from 320x200 to 7680x4320 (even for 4:2:0), or 720p,\n"
    "                  1080p, 1440p, 2160p (16:9): the 4:3 picture centred with black bars.\n"
    "                  Without it a 4:2:0 video is 1920x1200, every pixel a 6x6 block, with a\n"
    "                  sample aspect of 5:6 so that players show it 4:3; a lossless video is\n"
    "                  320x200 with that sample aspect (960x600 in WebM); an animation is\n"
    "                  640x480\n"
    "  --scaling MODE  how the picture fills --size, as the desktop program shows it: sharp\n"
    "                  (default: whole pixels with at most one blended line between them),\n"
    "                  integer (whole factors only, even ones in 4:2:0 so that every 2x2\n"
    "                  chroma block is one pixel), nearest (no blending)\n"
    "  --scale K       GIF and raw: repeat every pixel K times across and down, K from 1 to 8\n"
    "  --aspect        GIF and raw: also stretch the rows to the 4:3 shape (320K x 240K)\n"
    "  -h, --help      this text\n";

const char* const assetsUsage = "usage: copperstar-capture assets -o DIR\n";
const char* const assetsHelp =
    "\n"
    "Writes the built-in pictures and data into DIR (made when missing), all of them or, when\n"
    "one cannot be written, none: no old file is changed until every new one is complete,\n"
    "and one that fails puts every replaced file back as it was.\n"
    "  sphere.png       the 256x256 sphere map, indexed, with the intro's colours\n"
    "  title.png        the 320x126 title picture, indexed, with its own colours\n"
    "  background.png   the composed background, indexed, with the intro's colours\n"
    "  palette.gpl      the intro's colours as a GIMP palette\n"
    "  ring.obj         the ring with its normals, faces in mesh order (y up, faces\n"
    "                   counter-clockwise seen from outside)\n"
    "  mesh.bin, sphere.bin, title.rix, palette.bin\n"
    "                   the data blocks exactly as the intro carries them\n"
    "\n"
    "  -o, --output DIR the folder to write into\n"
    "  -h, --help       this text\n";

// A decimal number of any length (leading zeros included); the value, capped at UINT64_MAX.
bool parseDecimal(std::string_view text, uint64_t& value) {
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return true;
}

// A tick count of any length, kept modulo 512 (the angles repeat every 512 ticks).
bool parseTick(std::string_view text, uint32_t& tick) {
    uint64_t ignored = 0;
    if (!parseDecimal(text, ignored))
        return false;
    uint32_t phase = 0;
    for (char c : text)
        phase = (phase * 10 + uint32_t(c - '0')) % 512;
    tick = phase;
    return true;
}

bool parseCount(std::string_view text, uint32_t low, uint32_t high, uint32_t& result) {
    uint64_t value = 0;
    if (!parseDecimal(text, value) || value < low || value > high)
        return false;
    result = uint32_t(value);
    return true;
}

// A movie format by the name --format takes.
bool parseFormatName(std::string_view text, MovieFormat& format) {
    static const std::pair<const char*, MovieFormat> names[] = {
        {"gif", MovieFormat::gif},   {"raw", MovieFormat::raw},   {"mp4", MovieFormat::mp4},
        {"mov", MovieFormat::mov},   {"mkv", MovieFormat::mkv},   {"webm", MovieFormat::webm},
        {"nut", MovieFormat::nut},   {"webp", MovieFormat::webp}, {"png", MovieFormat::apng},
        {"apng", MovieFormat::apng},
    };
    for (const auto& [name, named] : names)
        if (text == name) {
            format = named;
            return true;
        }
    return false;
}

// WxH, or a preset: 720p, 1080p, 1440p, 2160p (16:9).
bool parseSize(std::string_view text, int& width, int& height) {
    static const std::pair<const char*, int> presets[] = {
        {"720p", 720}, {"1080p", 1080}, {"1440p", 1440}, {"2160p", 2160}};
    for (const auto& [name, lines] : presets)
        if (text == name) {
            width = lines * 16 / 9;
            height = lines;
            return true;
        }
    const std::size_t x = text.find('x');
    uint32_t w = 0;
    uint32_t h = 0;
    if (x == std::string_view::npos || !parseCount(text.substr(0, x), 320, 7680, w) ||
        !parseCount(text.substr(x + 1), 200, 4320, h))
        return false;
    width = int(w);
    height = int(h);
    return true;
}

enum OptionCode : int {
    optionHelp = 'h',
    optionOutput = 'o',
    optionTick = 256,
    optionFrom,
    optionTicks,
    optionStep,
    optionScale,
    optionAspect,
    optionRaw,
    optionTickInMovie,
    optionFormat,
    optionLossless,
    optionSize,
    optionScaling,
    optionFps,
};

const option frameOptions[] = {
    {"help", no_argument, nullptr, optionHelp},
    {"output", required_argument, nullptr, 'o'},
    {"tick", required_argument, nullptr, optionTick},
    {"scale", required_argument, nullptr, optionScale},
    {"aspect", no_argument, nullptr, optionAspect},
    {nullptr, 0, nullptr, 0},
};
const option movieOptions[] = {
    {"help", no_argument, nullptr, optionHelp},
    {"output", required_argument, nullptr, 'o'},
    {"from", required_argument, nullptr, optionFrom},
    {"ticks", required_argument, nullptr, optionTicks},
    {"step", required_argument, nullptr, optionStep},
    {"scale", required_argument, nullptr, optionScale},
    {"aspect", no_argument, nullptr, optionAspect},
    {"raw", no_argument, nullptr, optionRaw},
    {"format", required_argument, nullptr, optionFormat},
    {"lossless", no_argument, nullptr, optionLossless},
    {"size", required_argument, nullptr, optionSize},
    {"scaling", required_argument, nullptr, optionScaling},
    {"fps", required_argument, nullptr, optionFps},
    // Spelled out so that it is not taken as an abbreviation of --ticks.
    {"tick", required_argument, nullptr, optionTickInMovie},
    {nullptr, 0, nullptr, 0},
};
const option assetsOptions[] = {
    {"help", no_argument, nullptr, optionHelp},
    {"output", required_argument, nullptr, 'o'},
    {nullptr, 0, nullptr, 0},
};

std::string optionName(const option* options, int code) {
    if (code == optionOutput)
        return "-o";
    for (const option* o = options; o->name != nullptr; ++o)
        if (o->val == code)
            return std::string("--") + o->name;
    return "-" + quoted(std::string(1, char(code)));
}

// Empty when the arguments are good; otherwise what is wrong with them. argv[0] is the command.
std::string parseOptions(Command command, int argc, char** argv, Options& options) {
    const option* table = command == Command::frame   ? frameOptions
                          : command == Command::movie ? movieOptions
                                                      : assetsOptions;
    opterr = 0;
    optind = 0; // start afresh, GNU style
    int code = 0;
    while ((code = getopt_long(argc, argv, ":ho:", table, nullptr)) != -1) {
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (code) {
        case optionHelp:
            options.help = true;
            return {};
        case optionOutput:
            if (value.empty())
                return "option -o needs a non-empty value";
            options.output = std::string(value);
            options.hasOutput = true;
            break;
        case optionTick:
            if (!parseTick(value, options.tick))
                return "option --tick needs a non-negative integer, not '" + quoted(value) + "'";
            options.hasTick = true;
            break;
        case optionFrom:
            if (!parseTick(value, options.from))
                return "option --from needs a non-negative integer, not '" + quoted(value) + "'";
            break;
        case optionTicks:
            if (!parseCount(value, 1, UINT32_MAX, options.ticks))
                return "option --ticks needs an integer from 1 to 4294967295, not '" +
                       quoted(value) + "'";
            break;
        case optionStep:
            if (!parseCount(value, 1, 512, options.step))
                return "option --step needs an integer from 1 to 512, not '" + quoted(value) + "'";
            break;
        case optionScale:
            if (!parseCount(value, 1, 8, options.scale))
                return "option --scale needs an integer from 1 to 8, not '" + quoted(value) + "'";
            break;
        case optionAspect:
            options.aspect = true;
            break;
        case optionRaw:
            options.raw = true;
            break;
        case optionFormat:
            if (!parseFormatName(value, options.format))
                return "option --format needs one of gif, raw, mp4, mov, mkv, webm, nut, webp, "
                       "png, not '" +
                       quoted(value) + "'";
            options.hasFormat = true;
            break;
        case optionLossless:
            options.lossless = true;
            break;
        case optionSize:
            if (!parseSize(value, options.videoWidth, options.videoHeight))
                return "option --size needs WxH (from 320x200 to 7680x4320) or 720p, 1080p, "
                       "1440p, 2160p, not '" +
                       quoted(value) + "'";
            break;
        case optionScaling:
            if (value == "sharp")
                options.scaling = VideoScaling::sharp;
            else if (value == "integer")
                options.scaling = VideoScaling::integer;
            else if (value == "nearest")
                options.scaling = VideoScaling::nearest;
            else
                return "option --scaling needs sharp, integer or nearest, not '" + quoted(value) +
                       "'";
            break;
        case optionFps:
            if (value == "50" || value == "60")
                options.fps = value == "50" ? 50 : 60;
            else
                return "option --fps needs 50 or 60, not '" + quoted(value) + "'";
            break;
        case optionTickInMovie:
            return "movie has no option --tick: --from N gives the first tick";
        case ':':
            return "option " + optionName(table, optopt) + " needs a value";
        default: {
            const std::string_view arg = argv[optind - 1];
            if (arg.starts_with("--")) {
                if (optopt != 0)
                    return "option " + optionName(table, optopt) + " takes no value";
                return "unknown option " + quoted(arg.substr(0, arg.find('=')));
            }
            return "unknown option -" + quoted(std::string(1, char(optopt)));
        }
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (options.hasOutput)
            return "unexpected argument '" + quoted(argv[i]) + "'";
        if (argv[i][0] == '\0')
            return "the output's name is empty";
        options.output = argv[i];
        options.hasOutput = true;
    }
    if (!options.hasOutput)
        return "option -o is required";
    if (command == Command::frame && !options.hasTick)
        return "option --tick is required";
    return {};
}

enum class Format { png, gif, raw, video, other };

struct Extension {
    const char* ending;
    Format format;
    const char* described;
    MovieFormat movie; // what a movie by that name is written as (Format::png and video)
};

const Extension knownExtensions[] = {
    {"png", Format::png, "a PNG picture", MovieFormat::apng},
    {"apng", Format::video, "an APNG animation", MovieFormat::apng},
    {"gif", Format::gif, "a GIF", MovieFormat::gif},
    {"rgb", Format::raw, "raw RGB frames", MovieFormat::raw},
    {"raw", Format::raw, "raw frames", MovieFormat::raw},
    {"mp4", Format::video, "an MP4 video", MovieFormat::mp4},
    {"mov", Format::video, "a QuickTime video", MovieFormat::mov},
    {"mkv", Format::video, "a Matroska video", MovieFormat::mkv},
    {"webm", Format::video, "a WebM video", MovieFormat::webm},
    {"nut", Format::video, "a NUT video", MovieFormat::nut},
    {"webp", Format::video, "a WebP animation", MovieFormat::webp},
    {"jpg", Format::other, "a JPEG picture", MovieFormat::gif},
    {"jpeg", Format::other, "a JPEG picture", MovieFormat::gif},
    {"bmp", Format::other, "a BMP picture", MovieFormat::gif},
    {"tif", Format::other, "a TIFF picture", MovieFormat::gif},
    {"tiff", Format::other, "a TIFF picture", MovieFormat::gif},
    {"avi", Format::other, "an AVI video", MovieFormat::gif},
};

// The format the output's name asks for, where its extension is one we know.
const Extension* extensionOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return nullptr;
    std::string ending = name.substr(dot + 1);
    for (char& c : ending)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const Extension& e : knownExtensions)
        if (ending == e.ending)
            return &e;
    return nullptr;
}

// Settles the movie's format from --raw, --format and the output's name; empty when they
// agree with each other and with the options given.
std::string settleMovieFormat(Options& options) {
    const Extension* e = extensionOf(options.output);
    const std::string named =
        e != nullptr ? "'" + quoted(options.output) + "' names " + e->described : "";
    if (options.raw && options.hasFormat && options.format != MovieFormat::raw)
        return "--raw writes raw RGB24 frames, not --format " +
               std::string(movieFormatName(options.format));
    if (options.raw || (options.hasFormat && options.format == MovieFormat::raw)) {
        options.raw = true;
        options.format = MovieFormat::raw;
        if (e != nullptr && e->format != Format::raw)
            return "--raw writes raw RGB24 frames, but " + named;
    } else if (options.hasFormat) {
        if (e != nullptr && (e->format == Format::other || e->movie != options.format))
            return "--format " + std::string(movieFormatName(options.format)) + ", but " + named;
    } else if (e != nullptr) {
        if (e->format == Format::raw)
            return named + ": add --raw to write raw RGB24 frames";
        if (e->format == Format::other)
            return "movie writes a GIF, a video or an animation (.gif, .mp4, .mov, .mkv, .webm, "
                   ".nut, .webp, .png), or with --raw raw RGB24 frames, but " +
                   named;
        options.format = e->movie;
    }
    const bool video = isVideoFormat(options.format);
    if (!video && (options.videoWidth != 0 || options.scaling != VideoScaling::automatic ||
                   options.fps != 0 || options.lossless))
        return "--size, --scaling, --fps and --lossless are for videos and animations (.mp4, "
               ".mov, .mkv, .webm, .nut, .webp, .png)";
    if (video && (options.scale != 1 || options.aspect))
        return "--scale and --aspect are for GIFs and raw frames; videos and animations take "
               "--size and --scaling";
    if (options.fps != 0 && options.step != 0)
        return "--fps and --step cannot be given together";
    if (video && !options.lossless && options.format != MovieFormat::webp &&
        options.format != MovieFormat::apng &&
        options.videoWidth % 2 + options.videoHeight % 2 != 0)
        return "a 4:2:0 video needs an even --size";
    return {};
}

// Empty when the output's name agrees with what the command writes.
std::string formatMismatch(Command command, Options& options) {
    if (command == Command::movie)
        return settleMovieFormat(options);
    const Extension* e = extensionOf(options.output);
    if (e == nullptr || command == Command::assets)
        return {};
    const std::string named = "'" + quoted(options.output) + "' names " + e->described;
    return e->format == Format::png ? "" : "frame writes a PNG picture, but " + named;
}

} // namespace

const char* movieFormatName(MovieFormat format) {
    switch (format) {
    case MovieFormat::gif:
        return "gif";
    case MovieFormat::raw:
        return "raw";
    case MovieFormat::mp4:
        return "mp4";
    case MovieFormat::mov:
        return "mov";
    case MovieFormat::mkv:
        return "mkv";
    case MovieFormat::webm:
        return "webm";
    case MovieFormat::nut:
        return "nut";
    case MovieFormat::webp:
        return "webp";
    case MovieFormat::apng:
        return "png";
    }
    return "gif";
}

std::string quoted(std::string_view text) {
    return escapeForTerminal(text);
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    line.usage = generalUsage;
    if (argc < 2) {
        line.problem = "no command given";
        return line;
    }
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help") {
        line.text = std::string(generalUsage) + exitStatusHelp;
        return line;
    }
    if (first == "--version") {
        if (argc > 2)
            line.problem = "--version takes no arguments";
        else
            line.text = std::string("copperstar-capture ") + COPPERSTAR_VERSION + "\n";
        return line;
    }
    const char* help = nullptr;
    if (first == "frame") {
        line.command = Command::frame;
        line.usage = frameUsage;
        help = frameHelp;
    } else if (first == "movie") {
        line.command = Command::movie;
        line.usage = movieUsage;
        help = movieHelp;
    } else if (first == "assets") {
        line.command = Command::assets;
        line.usage = assetsUsage;
        help = assetsHelp;
    } else {
        line.problem = "unknown command '" + quoted(first) + "'";
        return line;
    }
    line.problem = parseOptions(line.command, argc - 1, argv + 1, line.options);
    if (line.options.help) {
        line.text = std::string(line.usage) + help + outputHelp + exitStatusHelp;
        line.problem.clear();
        line.command = Command::none;
        return line;
    }
    if (line.problem.empty())
        line.problem = formatMismatch(line.command, line.options);
    if (!line.problem.empty())
        line.command = Command::none;
    return line;
}

} // namespace copperstar::capture
