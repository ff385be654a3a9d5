#include "options.h"

#include <cctype>
#include <getopt.h>

#include "platform/console_text.h"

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

const char* const movieUsage = "usage: copperstar-capture movie -o FILE.gif [--from N] [--ticks "
                               "COUNT] [--step S] [--scale K] [--aspect] [--raw]\n";
const char* const movieHelp =
    "\n"
    "Writes the turning ring as a looping animated GIF: one frame every S timer ticks from\n"
    "tick N on, COUNT ticks in all, with frame delays that keep the intro's pace of about\n"
    "70.0018 ticks a second. A movie that cannot fit in the free space of the output's file\n"
    "system is refused before anything is written.\n"
    "\n"
    "  -o, --output FILE\n"
    "                  the file to write (.gif, or with --raw .rgb or any name); - for\n"
    "                  standard output\n"
    "  --from N        the first tick (default 0)\n"
    "  --ticks COUNT   the ticks covered, at least 1 (default 512, one full turn)\n"
    "  --step S        ticks from one frame to the next, 1 to 512 (default 2 for a GIF, 1 with\n"
    "                  --raw). A GIF's delays are whole 1/100 s, and browsers slow down\n"
    "                  frames shorter than 2/100 s: with --step 1 a GIF plays at about a\n"
    "                  quarter of its speed in them.\n"
    "  --scale K       repeat every pixel K times across and down, K from 1 to 8 (default 1)\n"
    "  --aspect        also stretch the rows to the 4:3 shape of the display (320K x 240K)\n"
    "  --raw           raw RGB24 frames, one after another, instead of a GIF, e.g.\n"
    "                    copperstar-capture movie --raw -o - | ffmpeg -y -f rawvideo \\\n"
    "                      -pixel_format rgb24 -video_size 320x200 -framerate 70 -i - \\\n"
    "                      -vf scale=1280:960:flags=neighbor -c:v libx264 \\\n"
    "                      -pix_fmt yuv420p ring.mp4\n"
    "                  (with --step S the frame rate is 70/S; with --scale K and --aspect the\n"
    "                  size is 320K x 200K or 320K x 240K)\n"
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

enum class Format { png, gif, raw, other };

struct Extension {
    const char* ending;
    Format format;
    const char* described;
};

const Extension knownExtensions[] = {
    {"png", Format::png, "a PNG picture"},        {"gif", Format::gif, "a GIF"},
    {"rgb", Format::raw, "raw RGB frames"},       {"raw", Format::raw, "raw frames"},
    {"jpg", Format::other, "a JPEG picture"},     {"jpeg", Format::other, "a JPEG picture"},
    {"webp", Format::other, "a WebP picture"},    {"bmp", Format::other, "a BMP picture"},
    {"tif", Format::other, "a TIFF picture"},     {"tiff", Format::other, "a TIFF picture"},
    {"apng", Format::other, "an APNG animation"}, {"mp4", Format::other, "an MP4 video"},
    {"mkv", Format::other, "a Matroska video"},   {"webm", Format::other, "a WebM video"},
    {"avi", Format::other, "an AVI video"},       {"mov", Format::other, "a QuickTime video"},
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

// Empty when the output's name agrees with what the command writes.
std::string formatMismatch(Command command, const Options& options) {
    const Extension* e = extensionOf(options.output);
    if (e == nullptr || command == Command::assets)
        return {};
    const std::string named = "'" + quoted(options.output) + "' names " + e->described;
    if (command == Command::frame)
        return e->format == Format::png ? "" : "frame writes a PNG picture, but " + named;
    if (options.raw && e->format != Format::raw)
        return "--raw writes raw RGB24 frames, but " + named;
    if (!options.raw && e->format == Format::raw)
        return named + ": add --raw to write raw RGB24 frames";
    if (!options.raw && e->format != Format::gif)
        return "movie writes a GIF (or, with --raw, raw RGB24 frames), but " + named;
    return {};
}

} // namespace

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
