// copperstar-capture's command line: a table of options for each command, scanned, read and
// listed in --help by the windowed hosts' table layer (windowed/options.h), so that its numbers,
// sizes, scalings and messages are the hosts'; then the output's name checked against what the
// command writes.
#include "options.h"

#include <cctype>
#include <optional>
#include <span>
#include <utility>

#include "machine/console_text.h"
#include "windowed/options.h"
#include "windowed/quoting.h"

#ifndef COPPERSTAR_VERSION
// Used when the build defines no version; --version prints it as it stands.
#define COPPERSTAR_VERSION "unknown"
#endif

namespace copperstar::capture {
namespace {

// Ends in a newline, as do the usage lines of the commands, because both the help text and the
// \"Try ...\" line are put straight after it.
const char* const generalUsage = "Usage: copperstar-capture COMMAND [OPTION]... [OUTPUT]\n";

// The answer to --help without a command; parseCommandLine adds the exit statuses after it.
std::string generalHelp() {
    return std::string(generalUsage) + "\n" +
           wrappedText("Runs the copperstar intro without a display and writes what it draws.") +
           "\n"
           "Commands:\n"
           "  frame    one frame as an indexed PNG\n"
           "  movie    the turning ring as a looping GIF, a video (MP4, MOV, MKV, WebM,\n"
           "           NUT), a looping animation (WebP, APNG) or raw RGB24 frames\n"
           "  assets   the sphere, the title, the background, the palette and the ring as\n"
           "           files\n"
           "\n"
           "  copperstar-capture COMMAND --help   the options of a command\n"
           "  copperstar-capture --version        the version\n";
}

// How outputs are written, after each command's options.
std::string outputHelp() {
    // Begins with a newline to leave a blank line after the option list, which comes just before
    // it in a command's help.
    return "\n" + wrappedText("The output is opened before anything is drawn, as a shell's > "
                              "opens it: the system's permissions, ACLs and link protections "
                              "decide whether it may be written. The new bytes wait in a file "
                              "beside it (unnamed where the file system allows, else named "
                              ".copperstar-... and removed on any signal but SIGKILL) until they "
                              "are complete; how they are put in place is decided then, from the "
                              "file as it is at that moment: a file of your own with one name is "
                              "replaced, keeping its mode and flags; any other (other names, "
                              "another owner, an ACL or attribute, a folder closed to new names) "
                              "is rewritten in place once its new length is reserved, and keeps "
                              "its owner, links, ACLs and attributes; a name that went away "
                              "meanwhile is taken again. Devices, FIFOs, sockets and - are "
                              "written directly. The output may also be given as the last "
                              "argument (after -- when it starts with -).");
}

// How the tool ends, at the end of every --help.
std::string exitStatusHelp() {
    // The numbers are typed into the text, not taken from statusFailed and statusUsage, so a
    // change of either constant has to be made here too.
    return "\n"
           "Exit status:\n"
           "  0  the output was written\n"
           "  1  it could not be written (one line on standard error says why; nothing\n"
           "     changed)\n"
           "  2  a bad option or value, or binary output to a terminal\n" +
           wrappedText("A reader that goes away (a pipe into head) ends the tool quietly by "
                       "SIGPIPE, as it ends cat.");
}

// Printed in two places: at the head of the command's --help, and after an error message, where
// parseCommandLine joins it to the \"Try ...\" line.
const char* const frameUsage =
    "Usage: copperstar-capture frame --tick N -o FILE.png [--scale K] [--aspect]\n";

std::string frameHelp() {
    return "\n" + wrappedText("Writes the frame that the intro draws after N timer ticks "
                              "(about 70 a second) as a 320x200 8-bit indexed PNG whose palette "
                              "is the intro's 256 colours.");
}

const char* const movieUsage =
    "Usage: copperstar-capture movie -o FILE [--from N] [--ticks COUNT]\n"
    "                                [--step S | --fps F] [--format F] [--lossless]\n"
    "                                [--size WxH] [--scaling MODE] [--scale K]\n"
    "                                [--aspect] [--raw]\n";

std::string movieHelp() {
    // The rate in the ffmpeg example is the timer's own in lowest terms: 1193180/17045 with both
    // sides divided by 5 is 238636/3409. Both are plain text and do not follow the timer's
    // constants, so they have to be changed together with them.
    return "\n" +
           wrappedText("Writes the turning ring from tick N on, COUNT ticks in all, at the "
                       "intro's own pace: the timer runs at 1193180/17045 (about 70.0018) ticks "
                       "a second. The format is chosen by the output's extension, or by "
                       "--format:") +
           "  .gif            a looping GIF, one frame every S ticks (delays in whole\n"
           "                  1/100 s)\n"
           "  .mp4 .mov .mkv  H.264 (libx264) in 4:2:0 at CRF 12, sharp enough for single\n"
           "                  pixels; MP4 with its index in front (faststart)\n"
           "  .webm           VP9 (libvpx-vp9) in 4:2:0 at CRF 12\n"
           "  .nut            H.264 as .mkv, for a pipe\n"
           "  .webp .png      lossless looping animations (WebP; APNG) whose frame times\n"
           "                  are whole milliseconds that add up to the intro's time:\n"
           "                  browsers play them at the full 70 frames a second\n"
           "  --raw           raw RGB24 frames, one after another (.rgb or any name);\n"
           "                  this gives the frames of -o ring.mp4:\n"
           "                    copperstar-capture movie --raw -o - | ffmpeg -y \\\n"
           "                      -f rawvideo -pixel_format rgb24 -video_size 320x200 \\\n"
           "                      -framerate 238636/3409 -i - -aspect 4:3 \\\n"
           "                      -vf scale=1920:-1:flags=neighbor:out_color_matrix=bt709 \\\n"
           "                      -c:v libx264 -crf 12 -pix_fmt yuv420p -colorspace bt709 \\\n"
           "                      -color_primaries bt709 -color_trc bt709 -color_range tv \\\n"
           "                      -movflags +faststart ring.mp4\n"
           "                  (with --step S the rate is 238636/(3409 S); with --scale K\n"
           "                  and --aspect the size is 320K x 200K or 320K x 240K)\n" +
           wrappedText("A video's frame rate is exactly the timer's rate (divided by S; "
                       "Matroska and WebM keep times to the millisecond), unless --fps asks "
                       "for 50 or 60. Colours are converted with BT.709 at 720 lines or more "
                       "and BT.601 below, limited range, and tagged so. A movie that cannot fit "
                       "in the free space of the output's file system is refused before "
                       "anything is written (for a video or an animation the least size is an "
                       "estimate; it is written as it is encoded, so a disk that fills stops it "
                       "then). Videos and animations are made by the tool's video part, "
                       "installed beside it (lib/copperstar/copperstar-capture-video), which "
                       "alone loads FFmpeg's and libwebp's libraries.");
}

const char* const assetsUsage = "Usage: copperstar-capture assets -o DIR\n";

std::string assetsHelp() {
    return "\n" +
           wrappedText("Writes the built-in pictures and data into DIR (made when missing), "
                       "all of them or, when one cannot be written, none: no old file is "
                       "changed until every new one is complete, and one that fails puts every "
                       "replaced file back as it was.") +
           "  sphere.png       the 256x256 sphere map, indexed, with the intro's colours\n"
           "  title.png        the 320x126 title picture, indexed, with its own colours\n"
           "  background.png   the composed background, indexed, with the intro's colours\n"
           "  palette.gpl      the intro's colours as a GIMP palette\n"
           "  ring.obj         the ring with its normals, faces in mesh order (y up,\n"
           "                   faces counter-clockwise seen from outside)\n"
           "  mesh.bin, sphere.bin, title.rix, palette.bin\n"
           "                   the data blocks exactly as the intro carries them\n";
}

// The options of the commands, one table each (windowed/options.h makes getopt_long's table,
// the help's list and the messages from them).
enum class CaptureOption : uint8_t {
    // These ids travel through OptionSpec::id as a byte: capture() puts them in the tables and
    // parseOptions turns them back. An option that appears in several tables keeps one id, so its
    // value is read by the same code for each command.
    output,
    tick,
    from,
    ticks,
    step,
    fps,
    // The option is --for, but for is a C++ keyword and cannot name an enumerator.
    forSite,
    format,
    lossless,
    size,
    scaling,
    scale,
    squarePixels,
    aspect,
    raw,
    help,
    // Kept apart from tick so that parseOptions can refuse it in a movie while setValue goes on
    // reading the frame command's --tick.
    tickInMovie,
};

// A scoped enumeration does not convert to a number by itself, and the tables store a plain byte.
constexpr uint8_t capture(CaptureOption id) {
    return uint8_t(id);
}

constexpr OptionKind yesNo = OptionKind::yesNo;
constexpr OptionKind value = OptionKind::value;
constexpr OptionKind flag = OptionKind::flag;

// Entries of more than one table. --scale, --scaling, --size and --square-pixels take the
// values, the readers and the messages of the windowed hosts' --scale, --scaling, --window and
// --square-pixels (windowed/options.h); --aspect is the capture tool's older name of
// --no-square-pixels.
// clang-format off
constexpr OptionSpec helpOption{capture(CaptureOption::help), "help", 'h', flag, nullptr, false,
                                "show this help and exit", nullptr};
// A flag with its own id: parseOptions sets aspect to true for it, which is also what
// --no-square-pixels comes to.
constexpr OptionSpec aspectOption{capture(CaptureOption::aspect), "aspect", 0, flag, nullptr,
                                  false, "the same as --no-square-pixels", nullptr};
// clang-format on

const OptionSpec frameOptions[] = {
    {capture(CaptureOption::tick), "tick", 0, value, "N", false,
     "timer ticks since the start, a whole number of any length; the picture repeats every "
     "512 ticks",
     nullptr},
    {capture(CaptureOption::output), "output", 'o', value, "FILE", false,
     "the PNG to write; - for standard output", nullptr},
    {capture(CaptureOption::scale), "scale", 0, value, "K", false,
     "repeat every pixel K times across and down, K from 1 to 8 (default 1)", nullptr},
    {capture(CaptureOption::squarePixels), "square-pixels", 0, yesNo, nullptr, false,
     "keep the picture's pixels square, 320K x 200K (the default)",
     "stretch the rows to the 4:3 shape of the display, 320K x 240K"},
    aspectOption,
    helpOption,
};

// Several texts here repeat values that the code below sets or checks: the 1 to 512 of --step and
// the 50 or 60 of --fps in setValue, the size limits in readVideoSize, and the 60 frames and
// 1440x1080 of --for web in settleMovieFormat. A change there needs the same change here.
const OptionSpec movieOptions[] = {
    {capture(CaptureOption::output), "output", 'o', value, "FILE", false,
     "the file to write; - for standard output (a GIF, or the --format asked for: mkv, nut and "
     "webm stream as they are written, mp4 and mov are then fragmented)",
     nullptr},
    {capture(CaptureOption::from), "from", 0, value, "N", false, "the first tick (default 0)",
     nullptr},
    {capture(CaptureOption::ticks), "ticks", 0, value, "COUNT", false,
     "the ticks covered, at least 1 (default 512, one full turn)", nullptr},
    {capture(CaptureOption::step), "step", 0, value, "S", false,
     "ticks from one frame to the next, 1 to 512 (default 2 for a GIF, 1 otherwise). A GIF's "
     "delays are whole 1/100 s, and browsers slow down frames shorter than 2/100 s: with "
     "--step 1 a GIF plays at about a quarter of its speed in them.",
     nullptr},
    {capture(CaptureOption::fps), "fps", 0, value, "F", false,
     "50 or 60 frames a second, each showing the tick that the intro shows at that moment "
     "(videos and animations; not with --step)",
     nullptr},
    {capture(CaptureOption::forSite), "for", 0, value, "SITE", false,
     "the settings that the sites where videos are shared ask for; web (video sites and "
     "phones): 60 frames a second, 1440x1080 with square pixels (unless --size says "
     "otherwise), a key frame every half second, 2 B-frames, H.264 level 4.2 at most",
     nullptr},
    {capture(CaptureOption::format), "format", 0, value, "F", false,
     "gif, raw, mp4, mov, mkv, webm, nut, webp or png (APNG): the format when the name does "
     "not say it (standard output)",
     nullptr},
    {capture(CaptureOption::lossless), "lossless", 0, flag, nullptr, false,
     "a master whose decoded pixels are exactly the frames: FFV1 in .mkv and .nut, H.264 "
     "4:4:4 lossless in RGB in .mp4 and .mov, VP9 lossless in RGB in .webm",
     nullptr},
    {capture(CaptureOption::size), "size", 0, value, "WxH", false,
     "the stored frame, from 320x200 to 7680x4320 (even for 4:2:0), or 720p, 1080p, 1440p, "
     "2160p (16:9): the 4:3 picture centred with black bars. Without it a 4:2:0 video is "
     "1920x1200, every pixel a 6x6 block, with a sample aspect of 5:6 so that players show it "
     "4:3; a lossless video is 320x200 with that sample aspect (960x600 in WebM); an "
     "animation is 640x480",
     nullptr},
    {capture(CaptureOption::scaling), "scaling", 0, value, "MODE", false,
     "how the picture fills --size, as the desktop program shows it: sharp (the default: "
     "whole pixels with at most one blended line between them), integer (whole-number factors "
     "only, even ones in 4:2:0 so that every 2x2 chroma block is one pixel) or nearest (no "
     "blending at all)",
     nullptr},
    {capture(CaptureOption::scale), "scale", 0, value, "K", false,
     "GIF and raw: repeat every pixel K times across and down, K from 1 to 8 (default 1)", nullptr},
    {capture(CaptureOption::squarePixels), "square-pixels", 0, yesNo, nullptr, false,
     "GIF and raw: keep the picture's pixels square, 320K x 200K (the default)",
     "GIF and raw: stretch the rows to the 4:3 shape of the display, 320K x 240K"},
    aspectOption,
    {capture(CaptureOption::raw), "raw", 0, flag, nullptr, false,
     "write raw RGB24 frames (see above)", nullptr},
    helpOption,
    // Taken, to be refused by name rather than as an abbreviation of --ticks.
    {capture(CaptureOption::tickInMovie), "tick", 0, value, "N", false, nullptr, nullptr},
};

const OptionSpec assetsOptions[] = {
    {capture(CaptureOption::output), "output", 'o', value, "DIR", false, "the folder to write into",
     nullptr},
    helpOption,
};

// The same table serves the scan and the help list, so an option cannot be accepted by one and
// unknown to the other. Command::none shares the assets table merely to give the function a
// result; parseCommandLine calls it after a command has been recognised.
std::span<const OptionSpec> tableOf(Command command) {
    switch (command) {
    case Command::frame:
        return frameOptions;
    case Command::movie:
        return movieOptions;
    case Command::none:
    case Command::assets:
        break;
    }
    return assetsOptions;
}

// A movie format by the name --format takes.
std::optional<std::string> readFormat(std::string_view text, MovieFormat& format) {
    // png and apng both mean the animated PNG here, since a movie has no still picture to write;
    // movieFormatName turns either back into png.
    static const std::pair<const char*, MovieFormat> names[] = {
        {"gif", MovieFormat::gif},   {"raw", MovieFormat::raw},   {"mp4", MovieFormat::mp4},
        {"mov", MovieFormat::mov},   {"mkv", MovieFormat::mkv},   {"webm", MovieFormat::webm},
        {"nut", MovieFormat::nut},   {"webp", MovieFormat::webp}, {"png", MovieFormat::apng},
        {"apng", MovieFormat::apng},
    };
    // The match is exact and case matters: GIF is refused as a value of --format, although the
    // extension .GIF is understood.
    for (const auto& [name, named] : names)
        if (text == name) {
            format = named;
            return std::nullopt;
        }
    // As in the other readers, a returned string is the reason for refusal, which valueError joins
    // to the option and its value, and nullopt means that the result was stored.
    return std::string("give gif, raw, mp4, mov, mkv, webm, nut, webp or png");
}

// WxH, or a preset: 720p, 1080p, 1440p, 2160p (16:9).
std::optional<std::string> readVideoSize(std::string_view text, int& width, int& height) {
    static const std::pair<const char*, int> presets[] = {
        {"720p", 720}, {"1080p", 1080}, {"1440p", 1440}, {"2160p", 2160}};
    for (const auto& [name, lines] : presets)
        if (text == name) {
            // Multiplied before dividing, since 16 / 9 alone is 1 in whole numbers. The four
            // presets divide evenly: 720 lines give 1280, 1080 give 1920, 1440 give 2560 and 2160
            // give 3840.
            width = lines * 16 / 9;
            height = lines;
            return std::nullopt;
        }
    // The limits are the least width and height, then the greatest. The reader shared with the
    // windowed hosts knows nothing of the presets, so its message is extended here to mention
    // them.
    if (std::optional<std::string> bad = readSize(text, {320, 200, 7680, 4320}, width, height))
        return *bad + ", or 720p, 1080p, 1440p or 2160p";
    return std::nullopt;
}

// A tick of any length, kept modulo 512 (the angles repeat every 512 ticks).
std::optional<std::string> readTick(std::string_view text, uint32_t& tick) {
    // Only the remainder is kept, so the number may have more digits than 64 bits can hold: 512
    // gives 0 and 600 gives 88. What fails is text that is not a whole number.
    const std::optional<uint64_t> phase = parseDecimal(text, 0, 512);
    if (!phase)
        return std::string("give a whole number, 0 or more");
    tick = uint32_t(*phase);
    return std::nullopt;
}

std::optional<std::string> readCount(std::string_view text, uint32_t low, uint32_t high,
                                     uint32_t& count) {
    uint64_t number = 0;
    if (std::optional<std::string> bad = readWholeNumber(text, low, high, number))
        return bad;
    // Nothing is lost in the conversion, because high is itself a 32-bit number and the value was
    // held to it.
    count = uint32_t(number);
    return std::nullopt;
}

// Sets one option's value; the reason when it is bad.
std::optional<std::string> setValue(Command command, CaptureOption id, std::string_view text,
                                    Options& options) {
    // Stores a value or gives the reason against it, one option at a time. Whether options agree
    // with each other is left to settleMovieFormat, which runs when all of them are known, so
    // their order on the command line does not matter there.
    switch (id) {
    case CaptureOption::output:
        // An empty name, as from an unset shell variable in quotes, is refused here and again for
        // an operand in parseOptions, the two ways an output can be given.
        if (text.empty())
            return std::string(command == Command::assets ? "give a folder" : "give a file");
        options.output = std::string(text);
        options.hasOutput = true;
        return std::nullopt;
    case CaptureOption::tick:
        // Tick 0 is a valid frame, so the number alone cannot show whether the option was given.
        // Setting this before the value is read does no harm: a bad value ends the parsing.
        options.hasTick = true;
        return readTick(text, options.tick);
    case CaptureOption::from:
        return readTick(text, options.from);
    case CaptureOption::ticks:
        // At least 1, so that runMovie has a frame to write; the upper limit is that of the field.
        return readCount(text, 1, UINT32_MAX, options.ticks);
    case CaptureOption::step:
        // 0 is refused, which leaves it free to mean \"not given\" in settleMovieFormat.
        return readCount(text, 1, 512, options.step);
    case CaptureOption::fps:
        if (text != "50" && text != "60")
            return std::string("give 50 or 60");
        // The field holds 50 or 60 once the option is given; 0 means that it was not.
        options.fps = text == "50" ? 50 : 60;
        return std::nullopt;
    case CaptureOption::forSite:
        if (text != "web")
            return std::string("give web");
        options.forWeb = true;
        return std::nullopt;
    case CaptureOption::format:
        // Recorded separately because the format field has a value even without the option, and a
        // name such as ring.mkv may choose the format only when --format is absent.
        options.hasFormat = true;
        return readFormat(text, options.format);
    case CaptureOption::size:
        return readVideoSize(text, options.videoWidth, options.videoHeight);
    case CaptureOption::scaling: {
        Scaling scaling = Scaling::sharp;
        if (std::optional<std::string> bad = readScaling(text, scaling))
            return bad;
        // The hosts' three modes are mapped to VideoScaling, which also has automatic for \"not
        // given\". An explicit --scaling sharp is thus told apart from no option at all, and
        // settleMovieFormat can refuse it for a GIF.
        options.scaling = scaling == Scaling::integer   ? VideoScaling::integer
                          : scaling == Scaling::nearest ? VideoScaling::nearest
                                                        : VideoScaling::sharp;
        return std::nullopt;
    }
    case CaptureOption::scale: {
        // Read into an int, the type the shared reader stores, and copied to the unsigned field
        // once it is known to be good.
        int scale = 1;
        if (std::optional<std::string> bad = readScale(text, scale))
            return bad;
        options.scale = uint32_t(scale);
        return std::nullopt;
    }
    // None of these carries a value, and parseOptions deals with each before it would call
    // setValue. They are listed instead of left to a default, so that a compiler's switch warning
    // can point out a new option that was forgotten here.
    case CaptureOption::lossless:
    case CaptureOption::squarePixels:
    case CaptureOption::aspect:
    case CaptureOption::raw:
    case CaptureOption::help:
    case CaptureOption::tickInMovie:
        break;
    }
    return std::nullopt;
}

// Empty when the arguments are good; otherwise what is wrong with them. argv[0] is the command.
std::string parseOptions(Command command, int argc, char** argv, Options& options) {
    OptionScan scan;
    // The scan skips argv[0], the command's own name, as getopt_long skips a program's name.
    startOptionScan(scan, tableOf(command), argc, argv);
    for (;;) {
        const OptionFound found = nextOption(scan);
        // The first bad option ends the parsing, so one message is printed however many mistakes
        // there are.
        if (!found.error.empty())
            return found.error;
        if (found.option == nullptr)
            break;
        const auto id = CaptureOption(found.option->id);
        switch (id) {
        case CaptureOption::help:
            // Returns before the checks for an output and a tick, so that frame --help works
            // alone. Options are taken in order: frame --help --scale 99 shows the help, while
            // frame --scale 99 --help reports the scale.
            options.help = true;
            return {};
        case CaptureOption::tickInMovie:
            return "movie has no option '--tick': --from N gives the first tick";
        case CaptureOption::squarePixels:
            // negative is true for --no-square-pixels and false for --square-pixels. The last one
            // given wins, also against --aspect: --aspect --square-pixels leaves the pixels
            // square.
            options.aspect = found.negative;
            break;
        case CaptureOption::aspect:
            options.aspect = true;
            break;
        case CaptureOption::lossless:
            options.lossless = true;
            break;
        case CaptureOption::raw:
            options.raw = true;
            break;
        default:
            // The options that take a value arrive here; the flags were handled above.
            if (std::optional<std::string> bad = setValue(command, id, found.value, options))
                return valueError(*found.option, found.value, *bad);
            break;
        }
    }
    // What the scan left over can be the output's name, once. A second operand, or one beside -o,
    // meets hasOutput already set and is refused.
    for (int i = firstOperand(scan); i < argc; ++i) {
        if (options.hasOutput)
            return "unexpected argument " + quotedText(argv[i]) + " (the output is given already)";
        if (argv[i][0] == '\0')
            return "the output's name is empty";
        options.output = argv[i];
        options.hasOutput = true;
    }
    // Asked after the whole line has been read, because the output may come from -o or from an
    // operand.
    if (!options.hasOutput)
        return command == Command::assets ? "give the folder to write into: -o DIR"
                                          : "give the output: -o FILE";
    // A frame has no default tick, whereas a movie starts at tick 0 unless --from says otherwise.
    if (command == Command::frame && !options.hasTick)
        return "give the tick of the frame: --tick N";
    return {};
}

// What kind of file a name promises, coarser than MovieFormat. png stands apart from video because
// the frame command writes it as a still and movie as an APNG, and other marks known formats that
// neither command writes.
enum class Format { png, gif, raw, video, other };

struct Extension {
    // Without the dot and in lower case, as extensionOf lowers the name's ending before it
    // compares.
    const char* ending;
    Format format;
    // Follows the word \"names\" in messages, so it carries its own article.
    const char* described;
    MovieFormat movie; // what a movie by that name is written as (Format::png and video)
};

// An extension missing from this table is not an error by itself: frame accepts it, and movie
// accepts it with --format or --raw. In the rows marked other the movie column is a filler, as
// settleMovieFormat refuses those names before it looks at that column.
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
    // The folders are cut off first, or a dot in one of them would count: out.gif/ring has no
    // extension.
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name that merely starts with a dot, such as .gif, is a hidden file and not an extension.
    if (dot == std::string::npos || dot == 0)
        return nullptr;
    // Everything after the last dot: ring.old.GIF gives gif once lowered. A name ending in a dot
    // gives an empty string, which matches no entry.
    std::string ending = name.substr(dot + 1);
    // The cast matters for names with bytes above 127: where char is signed they are negative, and
    // std::tolower is undefined for such values.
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
    // First one format is settled, in the order --raw, --format, the name's extension; then the
    // other options are checked against it. The first disagreement is returned, and the caller
    // drops the command then, so fields changed before that point are not used.
    const Extension* e = extensionOf(options.output);
    // Empty when the extension is unknown; the messages below use it only where e is not null.
    const std::string named =
        e != nullptr ? quotedText(options.output) + " names " + e->described : "";
    if (options.raw && options.hasFormat && options.format != MovieFormat::raw)
        return "--raw writes raw RGB24 frames, not --format " +
               std::string(movieFormatName(options.format));
    // --raw and --format raw mean the same. Both fields are set because runMovie reads raw to
    // choose the writer, while isVideoFormat looks at format.
    if (options.raw || (options.hasFormat && options.format == MovieFormat::raw)) {
        options.raw = true;
        options.format = MovieFormat::raw;
        // A name with an unknown extension, or -, raises no objection: the user has said what to
        // write.
        if (e != nullptr && e->format != Format::raw)
            return "--raw writes raw RGB24 frames, but " + named;
    } else if (options.hasFormat) {
        // --format mp4 with ring.mkv is refused, and with ring.bin or - it is accepted. --format
        // png agrees with both .png and .apng, as all three stand for MovieFormat::apng.
        if (e != nullptr && (e->format == Format::other || e->movie != options.format))
            return "--format " + std::string(movieFormatName(options.format)) + ", but " + named;
    } else if (e != nullptr) {
        // Raw frames carry no size or rate that a player could read, so the name alone does not
        // select them; --raw has to be given.
        if (e->format == Format::raw)
            return named + ": add --raw to write raw RGB24 frames";
        if (e->format == Format::other)
            return "movie writes a GIF, a video or an animation (.gif, .mp4, .mov, .mkv, .webm, "
                   ".nut, .webp, .png), or with --raw raw RGB24 frames, but " +
                   named;
        options.format = e->movie;
    } else if (options.output != "-" && options.output != "/dev/stdout") {
        // Standard output under either of its two names passes by this and keeps the format that
        // options started with, which the help gives as GIF.
        return "cannot tell the format from " + quotedText(options.output) +
               ": end the name with .gif, .mp4, .mov, .mkv, .webm, .nut, .webp or .png, or give "
               "--format (or --raw)";
    }
    // Valid from here on because the format is now final.
    const bool video = isVideoFormat(options.format);
    // A width of 0 means that no --size was given, since readVideoSize stores nothing smaller than
    // 320.
    if (!video && (options.videoWidth != 0 || options.scaling != VideoScaling::automatic ||
                   options.fps != 0 || options.lossless))
        return "--size, --scaling, --fps and --lossless are for videos and animations (.mp4, "
               ".mov, .mkv, .webm, .nut, .webp, .png)";
    // Compared with the defaults, not with whether the options were given, so --scale 1 or
    // --square-pixels beside a video passes without effect.
    if (video && (options.scale != 1 || options.aspect))
        return "--scale and --aspect are for GIFs and raw frames; videos and animations take "
               "--size and --scaling";
    // Both set the time between frames, one in ticks and one in frames a second.
    if (options.fps != 0 && options.step != 0)
        return "--fps and --step cannot be given together";
    // The refusal comes before the defaults are filled in below, so those are applied to 4:2:0
    // videos alone.
    if (options.forWeb && (!video || options.lossless || options.format == MovieFormat::webp ||
                           options.format == MovieFormat::apng || options.step != 0))
        return "--for web is for 4:2:0 videos (.mp4, .mov, .mkv, .webm, .nut), without "
               "--lossless or --step";
    if (options.forWeb) {
        // What the user chose is kept: --for web --fps 50 --size 720p stays at 50 frames and
        // 1280x720, and without them it becomes 60 frames and 1440x1080.
        options.fps = options.fps != 0 ? options.fps : 60;
        if (options.videoWidth == 0) {
            options.videoWidth = 1440;
            options.videoHeight = 1080;
        }
    }
    // 4:2:0 keeps one colour sample for each 2x2 block, so both sides must be even. The sum is 0
    // just when they are: 641x480 gives 1 + 0 and is refused. A size that was not given is 0x0 and
    // passes.
    if (video && !options.lossless && options.format != MovieFormat::webp &&
        options.format != MovieFormat::apng &&
        options.videoWidth % 2 + options.videoHeight % 2 != 0)
        return "a 4:2:0 video needs an even --size";
    return {};
}

// Empty when the output's name agrees with what the command writes.
std::string formatMismatch(Command command, Options& options) {
    // For a movie this does more than check: it also fills in format, raw and the settings of
    // --for web, so it has to run before the options reach runMovie.
    if (command == Command::movie)
        return settleMovieFormat(options);
    if (command == Command::assets)
        return options.output == "-" ? "assets are written into a folder, not standard output" : "";
    const Extension* e = extensionOf(options.output);
    // frame has one format, so an unknown extension or - is taken as it is and receives a PNG.
    if (e == nullptr)
        return {};
    const std::string named = quotedText(options.output) + " names " + e->described;
    // Anything but .png among the known endings is refused, .apng included, because its row is
    // marked as a video.
    return e->format == Format::png ? "" : "frame writes a PNG picture, but " + named;
}

} // namespace

// The inverse of readFormat, for messages. apng gives png, so a user who typed apng sees the other
// accepted spelling.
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
    // Reached just for a number outside the enumeration, and there to give the function a result
    // on that path.
    return "gif";
}

std::string quoted(std::string_view text) {
    return escapeForTerminal(text);
}

// The result takes one of three shapes: a problem with the usage to print after it, a text to
// print with Command::none, or a command with options that are complete and agree with each other.
// runCapture looks at the problem first.
CommandLine parseCommandLine(int argc, char** argv) {
    // After a problem: the usage and where the help is, as the windowed hosts say it.
    static const std::string generalProblem =
        std::string(generalUsage) + "Try 'copperstar-capture --help' for more information.\n";
    static const std::string frameProblem =
        std::string(frameUsage) + "Try 'copperstar-capture frame --help' for more information.\n";
    static const std::string movieProblem =
        std::string(movieUsage) + "Try 'copperstar-capture movie --help' for more information.\n";
    static const std::string assetsProblem = std::string(assetsUsage) +
                                             "Try 'copperstar-capture assets --help' for more "
                                             "information.\n";
    CommandLine line;
    // usage is a bare pointer that outlives this call, so the strings it points into are static; a
    // local string would leave it dangling when line is returned.
    line.usage = generalProblem.c_str();
    if (argc < 2) {
        line.problem = "no command given";
        return line;
    }
    const std::string_view first = argv[1];
    // Further arguments are ignored here: --help movie gives the general help, and movie --help
    // that of the command.
    if (first == "-h" || first == "--help") {
        line.text = generalHelp() + exitStatusHelp();
        return line;
    }
    if (first == "--version") {
        // Unlike --help, this refuses anything after it.
        if (argc > 2)
            line.problem = "--version takes no arguments";
        else
            line.text = std::string("copperstar-capture ") + COPPERSTAR_VERSION + "\n";
        return line;
    }
    const char* usage = nullptr;
    // A pointer to the function, not its text, so that the long help is put together only when it
    // is asked for.
    std::string (*help)() = nullptr;
    if (first == "frame") {
        line.command = Command::frame;
        line.usage = frameProblem.c_str();
        usage = frameUsage;
        help = frameHelp;
    } else if (first == "movie") {
        line.command = Command::movie;
        line.usage = movieProblem.c_str();
        usage = movieUsage;
        help = movieHelp;
    } else if (first == "assets") {
        line.command = Command::assets;
        line.usage = assetsProblem.c_str();
        usage = assetsUsage;
        help = assetsHelp;
    } else {
        line.problem = "unknown command " + quotedText(first);
        return line;
    }
    // Shifted by one so that the command takes the place of the program's name: frame --tick 5 -o
    // a.png arrives as five arguments with frame as argv[0].
    line.problem = parseOptions(line.command, argc - 1, argv + 1, line.options);
    if (line.options.help) {
        // Has to come before the command is set to none below, as tableOf would then give the
        // assets table for any command.
        line.text = usage + help() + "\nOptions:\n" + optionsHelpList(tableOf(line.command)) +
                    outputHelp() + exitStatusHelp();
        line.problem.clear();
        // With none, runCapture prints the text and runs nothing.
        line.command = Command::none;
        return line;
    }
    // Checked only when the options parsed, since the comparison needs an output name that is
    // known to be there.
    if (line.problem.empty())
        line.problem = formatMismatch(line.command, line.options);
    // A line with a problem never keeps its command, so a caller that looks at the command alone
    // does not run it with unfinished options.
    if (!line.problem.empty())
        line.command = Command::none;
    return line;
}

} // namespace copperstar::capture
