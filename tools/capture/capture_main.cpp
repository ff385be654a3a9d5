// copperstar-capture: runs the intro's own start-up and frame code without a display and
// writes what it draws: single frames, animations, and the built-in pictures and data.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "data/blocks.h"
#include "data/mesh.h"
#include "frame/headless.h"
#include "images.h"
#include "output_file.h"
#include "platform/console_text.h"
#include "platform/machine_services.h"

#ifndef COPPERSTAR_VERSION
// Stands in when the build defines no version; a definition must be a string literal, because it
// is joined to a std::string.
#define COPPERSTAR_VERSION "unknown"
#endif

namespace copperstar::capture {
namespace {

// Status 2 means the command line was at fault, including an output refused because it is a
// terminal; 1 means the work itself failed, and 0 is success.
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

// Added by runCapture to the help of frame and movie; assets goes without it, since its output is
// a folder.
const char* const outputHelp =
    "\n"
    "A file is written under a temporary name in its folder and appears only when complete;\n"
    "an existing file keeps its mode and owner. Devices, FIFOs and sockets are written\n"
    "directly, symbolic links are followed. The output may also be given as the last argument\n"
    "(after -- when it starts with -).\n";

// The usage line stands apart from the help so that an argument error can print it alone, while
// --help prints both.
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
    "70.0018 ticks a second.\n"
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
    "                      -vf scale=1280:960:flags=neighbor -pix_fmt yuv420p ring.mp4\n"
    "                  (with --step S the frame rate is 70/S; with --scale K and --aspect the\n"
    "                  size is 320K x 200K or 320K x 240K)\n"
    "  -h, --help      this text\n";

const char* const assetsUsage = "usage: copperstar-capture assets -o DIR\n";
const char* const assetsHelp =
    "\n"
    "Writes the built-in pictures and data into DIR (made when missing), all of them or, when\n"
    "one cannot be written, none:\n"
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

// Writes text to standard output and makes sure it got there.
int printText(const std::string& text) {
    // fputs may only fill the stdio buffer, so a full disk or closed pipe can first show at the
    // flush. Where errno was left at 0 the message falls back to EIO.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "copperstar-capture: cannot write standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return statusFailed;
    }
    return 0;
}

// Returns the status as well as printing, so a caller can end with a single return statement.
int usageError(const char* usage, const std::string& problem) {
    std::fprintf(stderr, "copperstar-capture: %s\n%s", problem.c_str(), usage);
    return statusUsage;
}

// Argument text passes through here before it goes into a message; the callers put the quotation
// marks round it.
std::string quoted(std::string_view text) {
    return escapeForTerminal(text);
}

// A decimal number of any length (leading zeros included); the value, capped at UINT64_MAX.
bool parseDecimal(std::string_view text, uint64_t& value) {
    if (text.empty())
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        // The test comes before the multiplication, so the value never wraps. Once capped it stays
        // capped, but the loop goes on so that a later non-digit is still refused.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return true;
}

// A tick count of any length, kept modulo 512 (the angles repeat every 512 ticks).
bool parseTick(std::string_view text, uint32_t& tick) {
    // Used only to check the digits. The capped value would be no good as a tick: every number too
    // long for 64 bits would come out as 511.
    uint64_t ignored = 0;
    if (!parseDecimal(text, ignored))
        return false;
    // Reducing after each digit keeps the exact remainder at any length, with intermediate values
    // of at most 5,119. For 1000 the steps are 1, 10, 100 and 1000 mod 512 = 488.
    uint32_t phase = 0;
    for (char c : text)
        phase = (phase * 10 + uint32_t(c - '0')) % 512;
    tick = phase;
    return true;
}

// A number too long for 64 bits arrives capped and so lies above every 32-bit limit. On failure
// the result is left as it was.
bool parseCount(std::string_view text, uint32_t low, uint32_t high, uint32_t& result) {
    uint64_t value = 0;
    if (!parseDecimal(text, value) || value < low || value > high)
        return false;
    result = uint32_t(value);
    return true;
}

enum class Command { frame, movie, assets };

// The options shared by the commands; each command accepts only its own.
struct Options {
    bool help = false;
    std::string output;
    bool hasOutput = false;
    // Tick 0 is a valid request, so the value alone cannot tell whether --tick was given.
    bool hasTick = false;
    uint32_t tick = 0; // mod 512
    uint32_t from = 0; // mod 512
    uint32_t ticks = 512;
    uint32_t step = 0; // 0: the format's default
    uint32_t scale = 1;
    bool aspect = false;
    bool raw = false;
};

// Options with a short form use its letter. The others start at 256, above every character code,
// so they cannot be confused with a letter or with getopt's own '?' and ':'.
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

// The all-null last entry is required: getopt_long and optionName both walk the table until they
// meet it.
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

// Turns a code back into what the user would type. The output option is named -o even if it was
// given as --output; a code not in the table is taken as a short option's letter.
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
    // Looking in the command's own table makes another command's options unknown, so frame refuses
    // --raw.
    const option* table = command == Command::frame   ? frameOptions
                          : command == Command::movie ? movieOptions
                                                      : assetsOptions;
    // Silences getopt's own messages; the problem goes back to the caller as text, to be printed
    // with the usage.
    opterr = 0;
    optind = 0; // start afresh, GNU style
    int code = 0;
    // The leading ':' in the option string makes a missing value come back as ':' and not as '?',
    // so the two can be reported differently.
    while ((code = getopt_long(argc, argv, ":ho:", table, nullptr)) != -1) {
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (code) {
        case optionHelp:
            // Stops at once, so mistakes after --help are not looked at. The caller has to test
            // this flag before anything else.
            options.help = true;
            return {};
        case optionOutput:
            if (value.empty())
                return "option -o needs a non-empty value";
            // A repeated -o replaces the earlier name, whereas a plain argument after any -o is
            // refused further down.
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
            // For a long option this is the argument just read. getopt_long leaves optopt at 0
            // when the name is unknown, and sets it to the option's code when an unwanted value
            // was attached: --raw=1 takes no value, while --bogus=3 is reported as unknown option
            // --bogus.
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
    // Arguments that are not options follow from optind on. The first serves as the output if -o
    // gave none; another one is an error.
    for (int i = optind; i < argc; ++i) {
        if (options.hasOutput)
            return "unexpected argument '" + quoted(argv[i]) + "'";
        if (argv[i][0] == '\0')
            return "the output needs a non-empty name";
        options.output = argv[i];
        options.hasOutput = true;
    }
    if (!options.hasOutput)
        return "option -o is required";
    if (command == Command::frame && !options.hasTick)
        return "option --tick is required";
    return {};
}

// The value other marks formats that are recognised by name but that no command writes, so the
// user gets a message instead of a file with a misleading extension.
enum class Format { png, gif, raw, other, unknown };

struct Extension {
    const char* ending;
    Format format;
    // Completes the sentence "'NAME' names ..." in the mismatch messages, article included.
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
    // Only the last path component counts, so the dot in out.d/ring is not taken for an extension.
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name that merely starts with a dot, such as .png, is a hidden file without an extension.
    // The "-" of standard output has no dot and ends here too.
    if (dot == std::string::npos || dot == 0)
        return nullptr;
    std::string ending = name.substr(dot + 1);
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold in non-ASCII names.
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
    // A name with no extension, or an unfamiliar one, is accepted as it is; only a known
    // contradiction is refused.
    if (e == nullptr || command == Command::assets)
        return {};
    const std::string named = "'" + quoted(options.output) + "' names " + e->described;
    if (command == Command::frame)
        return e->format == Format::png ? "" : "frame writes a PNG picture, but " + named;
    if (options.raw && e->format != Format::raw)
        return "--raw writes raw RGB24 frames, but " + named;
    // Comes before the general GIF message so that ring.rgb without --raw gets the hint to add it.
    if (!options.raw && e->format == Format::raw)
        return named + ": add --raw to write raw RGB24 frames";
    if (!options.raw && e->format != Format::gif)
        return "movie writes a GIF (or, with --raw, raw RGB24 frames), but " + named;
    return {};
}

// Null means the failure has already been reported. The callers have opened their outputs by then
// and must abandon them before they return.
std::unique_ptr<HeadlessRun> startOrReport() {
    auto run = startHeadless();
    if (run == nullptr)
        std::fprintf(stderr, "copperstar-capture: the intro could not start\n");
    return run;
}

// Opens the command's output; the status to exit with when that failed, 0 when it is open.
int openOrReport(OutputFile& out, const std::string& path, OutputRequest request = {}) {
    if (openOutput(out, path, request))
        return 0;
    reportOutputError(out);
    return out.refusedTerminal ? statusUsage : statusFailed;
}

int commitOrReport(OutputFile& out) {
    if (commitOutput(out))
        return 0;
    reportOutputError(out);
    return statusFailed;
}

int runFrame(const Options& options) {
    OutputFile out;
    // The output is opened before the intro starts, so a path that cannot be written ends the
    // command before any drawing is done.
    if (const int status = openOrReport(out, options.output); status != 0)
        return status;
    auto run = startOrReport();
    if (run == nullptr) {
        abandonOutput(out);
        return statusFailed;
    }
    const uint8_t* frame = renderTickFrame(*run, options.tick);
    const Rgb8Palette palette = widenPalette(headlessPalette(*run).data());
    // No result is looked at here; the exit status comes from the commit that follows.
    writeIndexedPng(out, {frame, screenWidth, screenHeight}, palette,
                    {int(options.scale), options.aspect});
    return commitOrReport(out);
}

// The centiseconds from the first frame to tick offset t, to the nearest, at the timer's
// rate of timerInputHz / timerDivisorRun (about 70.0018) ticks a second.
uint64_t centisecondsAt(uint64_t t) {
    // Hundredths of a second are t · 100 · divisor / input rate. Doubling both sides and adding
    // the rate once rounds to the nearest with whole numbers only: 2 ticks are 2.86 and give 3, 8
    // ticks are 11.43 and give 11, and a full turn of 512 gives 731.
    const uint64_t numerator = t * 100u * timerDivisorRun;
    return (2 * numerator + timerInputHz) / (2 * uint64_t(timerInputHz));
}

// "frame 120/512" on standard error, updated in place, for runs that take more than a second
// when standard error is a terminal; cleared at the end.
struct Progress {
    using Clock = std::chrono::steady_clock;
    bool wanted = false;
    uint64_t total = 0;
    Clock::time_point start = Clock::now();
    Clock::time_point lastShown{};
    std::size_t shownWidth = 0;

    void update(uint64_t done) {
        if (!wanted)
            return;
        const Clock::time_point now = Clock::now();
        // Runs shorter than a second print nothing, and after that the line is redrawn at most ten
        // times a second.
        if (now - start < std::chrono::seconds(1) ||
            now - lastShown < std::chrono::milliseconds(100))
            return;
        lastShown = now;
        char line[96];
        const int width = std::snprintf(line, sizeof line, "\rcopperstar-capture: frame %llu/%llu",
                                        static_cast<unsigned long long>(done),
                                        static_cast<unsigned long long>(total));
        // The leading carriage return is counted by snprintf but takes up no column.
        shownWidth = std::size_t(width) - 1;
        std::fputs(line, stderr);
        std::fflush(stderr);
    }
    void clear() {
        if (shownWidth == 0)
            return;
        // Overwrites the line with as many spaces and returns to its start. The frame number only
        // grows, so the last width covers every earlier one. A width of 0 means that nothing was
        // shown.
        std::fprintf(stderr, "\r%*s\r", int(shownWidth), "");
        std::fflush(stderr);
        shownWidth = 0;
    }
};

int runMovie(Options options) {
    // The options are a copy, so the format's default can be filled in here; from this point the
    // step is at least 1 and can be divided by.
    if (options.step == 0)
        options.step = options.raw ? 1 : 2;
    OutputFile out;
    if (const int status = openOrReport(out, options.output); status != 0)
        return status;
    if (!options.raw && options.step == 1)
        std::fprintf(stderr, "copperstar-capture: warning: with --step 1 most frames last "
                             "1/100 s, and browsers show such frames slower: the GIF plays at "
                             "about a quarter of its speed there (--step 2 plays right)\n");
    auto run = startOrReport();
    if (run == nullptr) {
        abandonOutput(out);
        return statusFailed;
    }
    const Rgb8Palette palette = widenPalette(headlessPalette(*run).data());
    const Rgb24Table colours = rgb24Table(palette);
    const Enlargement enlargement{int(options.scale), options.aspect};
    // Rounds up so that a last partial step still gets a frame: 5 ticks in steps of 2 make 3
    // frames. The sum is done in 64 bits because a large tick count plus the step could wrap in
    // 32.
    const uint64_t frameCount = (uint64_t(options.ticks) + options.step - 1) / options.step;

    GifEncoder gif;
    if (!options.raw)
        beginGif(gif, out, enlargedWidth(screenWidth, enlargement),
                 enlargedHeight(screenHeight, enlargement), palette);

    Progress progress;
    progress.wanted = isatty(STDERR_FILENO) == 1;
    progress.total = frameCount;
    IndexedImage scaled;
    Rgb24Frames rawFrames;
    // The aspect option changes the row count even at scale 1, so it needs the enlarging path as
    // well.
    const bool scaledUp = enlargement.scale != 1 || enlargement.aspect;
    uint64_t shownUntil = 0; // centiseconds covered by the frames so far
    // The first write error ends the loop, so a full disk or closed pipe does not keep a long run
    // drawing.
    for (uint64_t i = 0; i < frameCount && out.errorNumber == 0; ++i) {
        const uint64_t offset = i * options.step;
        // The offset is 64 bits wide and is reduced only after the start tick is added, so runs
        // longer than a turn continue smoothly through the wrap.
        const IndexedView frame{renderTickFrame(*run, uint32_t((options.from + offset) % 512)),
                                screenWidth, screenHeight};
        if (options.raw && scaledUp) {
            writeRgb24(out, frame, colours, enlargement);
        } else if (options.raw) {
            writeRgb24Frame(out, frame, colours, rawFrames);
        } else {
            // Each frame lasts until the next one's tick (the last one to the end), so that
            // the delays add up to the nearest centisecond of the time covered. Only a last
            // frame shorter than a step can come out under 2/100 s; it is held for 2.
            const uint64_t end = std::min<uint64_t>(offset + options.step, options.ticks);
            // Taking differences of rounded end times keeps rounding errors from piling up. In
            // steps of 2 the ends are 3, 6, 9 and 11, so the delays are 3, 3, 3 and 2.
            const uint64_t until = centisecondsAt(end);
            uint64_t delay = until - shownUntil;
            // With 3 ticks in steps of 2 the ends are 3 and 4, which leaves 1 for the last frame.
            // Step 1 is left out, as holding most of its frames would slow the whole animation.
            if (options.step > 1 && delay < 2)
                delay = 2;
            if (scaledUp)
                scaleImage(frame, enlargement, scaled);
            // The cast loses nothing: a step of at most 512 ticks lasts about 732 hundredths.
            addGifFrame(gif, scaledUp ? scaled.view() : frame, uint16_t(delay));
            shownUntil = until;
        }
        progress.update(i + 1);
    }
    if (!options.raw)
        endGif(gif);
    // Cleared before the commit so that an error message starts on an empty line.
    progress.clear();
    return commitOrReport(out);
}

void writeText(OutputFile& out, const std::string& text) {
    writeOutput(out, text.data(), text.size());
}

// v / 32,000 as an exact decimal (32,000 = 2^8 · 125, so eight places always suffice).
std::string unitComponent(int32_t v) {
    const bool negative = v < 0;
    // 10^8 / 32,000 is exactly 3125. Widening before the negation keeps the most negative 32-bit
    // value in range. For -16,000 the result is 50,000,000, which prints as -0.5.
    const uint64_t scaled =
        uint64_t(negative ? -int64_t(v) : int64_t(v)) * 3125u; // v · 10^8 / 32,000
    std::string text = negative ? "-" : "";
    text += std::to_string(scaled / 100000000u);
    uint64_t fraction = scaled % 100000000u;
    if (fraction != 0) {
        char digits[16];
        // The eight-digit padding keeps leading zeros: 1 gives 3125 and so 0.00003125.
        std::snprintf(digits, sizeof digits, ".%08llu", static_cast<unsigned long long>(fraction));
        std::string part = digits;
        // Ends before the point is reached, because a non-zero fraction has at least one digit
        // other than 0.
        while (part.back() == '0')
            part.pop_back();
        text += part;
    }
    return text;
}

// The ring in the usual OBJ convention. The mesh lives in the screen's frame, y pointing down,
// where its faces turn clockwise seen from outside; mirroring y turns them counter-clockwise
// as well, so the corners keep their order.
std::string ringObj() {
    const ObjectMesh mesh = builtInMesh();
    std::string text;
    text += "# copperstar ring: " + std::to_string(vertexCount(mesh)) + " vertices, " +
            std::to_string(faceCount(mesh)) + " triangles, in the order the intro keeps them.\n";
    text += "# Object units, y up; faces counter-clockwise seen from outside. Normal i belongs "
            "to vertex i.\n";
    text += "o ring\n";
    for (std::size_t i = 0; i < vertexCount(mesh); ++i) {
        const MeshVertex v = meshVertex(mesh, i);
        text += "v " + std::to_string(v.x) + " " + std::to_string(-v.y) + " " +
                std::to_string(v.z) + "\n";
    }
    // Normals are written in vertex order; the faces depend on this, since they use one index for
    // both.
    for (std::size_t i = 0; i < vertexCount(mesh); ++i) {
        const MeshNormal n = meshNormal(mesh, i);
        text += "vn " + unitComponent(n.nx) + " " + unitComponent(-n.ny) + " " +
                unitComponent(n.nz) + "\n";
    }
    for (std::size_t j = 0; j < faceCount(mesh); ++j) {
        const MeshFace f = meshFace(mesh, j);
        text += "f";
        for (uint16_t corner : {f.corner0, f.corner1, f.corner2}) {
            // OBJ counts from 1 while the mesh counts from 0. The form index//index names a vertex
            // and its normal and leaves the texture coordinate empty.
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
        // The text index repeats the entry's position, so a colour can be matched to a pixel value
        // in the indexed PNGs.
        std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %d\n", palette[3 * i],
                      palette[3 * i + 1], palette[3 * i + 2], i);
        text += line;
    }
    return text;
}

// The files of a set that are written all or not at all.
struct FileSet {
    std::vector<OutputFile> files;

    // Ends every file without placing it.
    void abandon() {
        for (OutputFile& f : files)
            abandonOutput(f);
    }
    // Writes each file's bytes to its temporary file, then puts them all in place; on a
    // failure the files already placed are taken back. The failure's report is printed.
    bool commit() {
        // All files are prepared before the first is put in place, so a failure while writing
        // leaves nothing to take back.
        for (OutputFile& f : files)
            if (!prepareOutput(f)) {
                reportOutputError(f);
                abandon();
                return false;
            }
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!finishOutput(files[i])) {
                reportOutputError(files[i]);
                // When file i cannot be placed, those before it are already visible and are
                // withdrawn; file i and those after it are still unplaced and are abandoned.
                for (std::size_t k = 0; k < files.size(); ++k)
                    k < i ? withdrawOutput(files[k]) : abandonOutput(files[k]);
                return false;
            }
        return true;
    }
};

int runAssets(const Options& options) {
    const std::string& folder = options.output;
    if (folder == "-")
        return usageError(assetsUsage, "assets are written into a folder, not standard output");
    bool madeFolder = false;
    // Trying to make the folder first also tells whether this run created it, which decides
    // whether a failure removes it again. Parent folders are not made.
    if (mkdir(folder.c_str(), 0777) == 0) {
        madeFolder = true;
    } else {
        struct stat info {};
        // An existing folder is fine, also through a symbolic link, which stat follows.
        if (errno != EEXIST || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            // If stat succeeded, errno still holds EEXIST from mkdir and the true complaint is
            // that the path is no folder. If stat failed, errno has its reason.
            const int error = errno == EEXIST ? ENOTDIR : errno;
            std::fprintf(stderr, "copperstar-capture: cannot write into %s: %s\n",
                         quoted(folder).c_str(), std::strerror(error));
            return statusFailed;
        }
    }
    // Call this only after the set has been abandoned or its commit has failed: rmdir removes an
    // empty folder only.
    auto failed = [&]() {
        if (madeFolder)
            rmdir(folder.c_str());
        return statusFailed;
    };
    // back() needs a non-empty string, which parseOptions ensures by refusing empty names.
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    // The order is binding: the writes below step through the files in this same sequence, so a
    // name added or moved here needs the matching write moved too.
    static const char* const names[] = {"sphere.png",  "title.png", "background.png",
                                        "palette.gpl", "ring.obj",  "mesh.bin",
                                        "sphere.bin",  "title.rix", "palette.bin"};
    FileSet set;
    // Sized once before any file is opened, so the pointer taken later stays valid.
    set.files.resize(std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (!openOutput(set.files[i], base + names[i], {.binary = false, .holdAll = true})) {
            reportOutputError(set.files[i]);
            set.abandon();
            return failed();
        }
    auto run = startOrReport();
    if (run == nullptr) {
        set.abandon();
        return failed();
    }
    const Rgb8Palette loaded = widenPalette(headlessPalette(*run).data());

    constexpr std::size_t titlePaletteOffset = 10;
    constexpr std::size_t titlePixelsOffset = 778;
    // Derived from the block's size, as (41,098 - 778) / 320 = 126; the height in the picture's
    // own header is not used.
    constexpr int titleRows = int((titlePictureBytes - titlePixelsOffset) / screenWidth);
    const Rgb8Palette titleColours = widenPalette(titlePictureBlock.data() + titlePaletteOffset);

    OutputFile* file = set.files.data();
    writeIndexedPng(*file++, {environmentMapBlock.data(), 256, 256}, loaded);
    // The title is shown in the colours stored in its own block, unlike the sphere and background,
    // which use the running intro's palette.
    writeIndexedPng(*file++, {titlePictureBlock.data() + titlePixelsOffset, screenWidth, titleRows},
                    titleColours);
    writeIndexedPng(*file++, {headlessBackground(*run), screenWidth, screenHeight}, loaded);
    writeText(*file++, gimpPalette(loaded));
    writeText(*file++, ringObj());
    const std::pair<const uint8_t*, std::size_t> blocks[] = {
        {objectMeshBlock.data(), objectMeshBlock.size()},
        {environmentMapBlock.data(), environmentMapBlock.size()},
        {titlePictureBlock.data(), titlePictureBlock.size()},
        {paletteBlock.data(), paletteBlock.size()},
    };
    for (const auto& [data, size] : blocks)
        writeOutput(*file++, data, size);
    // On failure the commit has already reported the error and cleared the files, so only the
    // folder is left to remove.
    return set.commit() ? 0 : failed();
}

int runCapture(int argc, char** argv) {
    if (argc < 2)
        return usageError(generalUsage, "no command given");
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help")
        return printText(generalUsage);
    if (first == "--version") {
        if (argc > 2)
            return usageError(generalUsage, "--version takes no arguments");
        return printText(std::string("copperstar-capture ") + COPPERSTAR_VERSION + "\n");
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
        return usageError(generalUsage, "unknown command '" + quoted(first) + "'");
    }

    Options options;
    // Shifted by one so that the command name sits where getopt expects the program name and skips
    // it.
    std::string problem = parseOptions(command, argc - 1, argv + 1, options);
    // Tested before the problem text, so help is printed without the required options having been
    // given.
    if (options.help)
        return printText(std::string(usage) + help +
                         (command == Command::assets ? "" : outputHelp));
    // The name is compared with the format only once the arguments have parsed, so the first
    // mistake is the one reported.
    if (problem.empty())
        problem = formatMismatch(command, options);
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
    // Each command returns from the switch; this gives the function a result on the path after it.
    return statusFailed;
}

} // namespace
} // namespace copperstar::capture

int main(int argc, char** argv) {
    return copperstar::capture::runCapture(argc, argv);
}
