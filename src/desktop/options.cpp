// The desktop program's command line, parsed with getopt_long.
#include "desktop/options.h"

#include "platform/console_text.h"

#include <cstdint>
#include <cstdio>
#include <getopt.h>
#include <optional>

#ifndef COPPERSTAR_VERSION
// Used when the build defines no version. A build that sets it must give a quoted string literal,
// since desktopVersionText joins it to the literals beside it.
#define COPPERSTAR_VERSION "unknown"
#endif

namespace copperstar {
namespace {

// Codes for long options that have no short letter. They start at 256, above every character code,
// so none can equal 'h', 'f', ':' or '?' in the parse, and refusedOption can take a code below 128
// as a short option.
enum LongOnly : int {
    optionVersion = 256,
    optionWindow,
    optionScale,
    optionSquarePixels,
    optionNoFullscreen,
    optionNoSquarePixels,
    optionScaling,
    optionDisplay,
    optionScreenshotDir,
    optionConfig,
    optionNoConfig,
};

// Shared by getopt_long, the error texts and applySetting, so a name is spelled once. The null
// flag pointers make getopt_long return the last column as its result, and the row of nulls ends
// every search by name. A new option with a value needs a row here, a case in setValue and a case
// in parseDesktopOptions.
const option longOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, optionVersion},
    {"fullscreen", no_argument, nullptr, 'f'},
    {"no-fullscreen", no_argument, nullptr, optionNoFullscreen},
    {"window", required_argument, nullptr, optionWindow},
    {"scale", required_argument, nullptr, optionScale},
    {"square-pixels", no_argument, nullptr, optionSquarePixels},
    {"no-square-pixels", no_argument, nullptr, optionNoSquarePixels},
    {"scaling", required_argument, nullptr, optionScaling},
    {"display", required_argument, nullptr, optionDisplay},
    {"screenshot-dir", required_argument, nullptr, optionScreenshotDir},
    {"config", required_argument, nullptr, optionConfig},
    {"no-config", no_argument, nullptr, optionNoConfig},
    {nullptr, 0, nullptr, 0},
};

// A decimal number of digits only, at most max; nullopt for anything else.
std::optional<int> parseNumber(std::string_view text, int max) {
    // Without this check an empty text would pass the loop untouched and count as 0; the height in
    // "640x" arrives here empty.
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value never exceeds ten times max plus 9 and a very long
        // run of digits cannot overflow. With max 16384, "16385" passes at 1638 and is refused at
        // the last digit; "007" gives 7.
        if (value > max)
            return std::nullopt;
    }
    return int(value);
}

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out += escapeForTerminal(text);
    out += '\'';
    return out;
}

std::string range(int low, int high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

// Sets the option of the given code from its value; the reason when the value is bad (the
// options then unchanged).
std::optional<std::string> setValue(int code, std::string_view value, DesktopOptions& options) {
    // The command line and the configuration file both come through here, so they accept the same
    // values. The reason returned names neither option nor value; the callers put those in front.
    switch (code) {
    case optionWindow: {
        // The first x or X splits the text: "640x480" gives 640 and 480, while "640x480x2" leaves
        // "480x2" as the height, which parseNumber refuses. The npos tests below matter because
        // npos + 1 wraps to 0, and a plain "640" would then be read whole as the height.
        const std::size_t cross = value.find_first_of("xX");
        const std::optional<int> width = cross == std::string_view::npos
                                             ? std::nullopt
                                             : parseNumber(value.substr(0, cross), windowMaxSide);
        const std::optional<int> height = cross == std::string_view::npos
                                              ? std::nullopt
                                              : parseNumber(value.substr(cross + 1), windowMaxSide);
        // Both sides are judged before either is stored, so a good width with a bad height changes
        // nothing. parseNumber has already held them to the upper limit, which leaves the lower
        // ones: 319x200 is refused here.
        if (!width || !height || *width < windowMinWidth || *height < windowMinHeight)
            return "give WIDTHxHEIGHT, from " + std::to_string(windowMinWidth) + "x" +
                   std::to_string(windowMinHeight) + " to " + std::to_string(windowMaxSide) + "x" +
                   std::to_string(windowMaxSide);
        options.windowWidth = *width;
        options.windowHeight = *height;
        options.scale = 0; // one size for the window
        return std::nullopt;
    }
    case optionScale: {
        const std::optional<int> scale = parseNumber(value, scaleMax);
        // parseNumber lets 0 through, but in the options 0 means automatic, so it is refused as a
        // given scale.
        if (!scale || *scale < scaleMin)
            return "give a whole number from " + range(scaleMin, scaleMax);
        options.scale = *scale;
        // Scale and window size replace each other. With 800x600 in the options, a scale of 3
        // leaves scale 3 and both sides 0, so one rule for the size remains.
        options.windowWidth = options.windowHeight = 0;
        return std::nullopt;
    }
    case optionScaling:
        // The match is exact, including case, against the names scalingName returns. A new scaling
        // must be added to this list and to the message below as well as to the enum.
        for (const Scaling scaling : {Scaling::sharp, Scaling::integer, Scaling::nearest})
            if (value == scalingName(scaling)) {
                options.scaling = scaling;
                return std::nullopt;
            }
        return std::string("give sharp, integer or nearest");
    case optionDisplay: {
        const std::optional<int> display = parseNumber(value, displayMax);
        // Only the range is checked, not whether such a display exists. 0 is the field's own
        // default and cannot be given as a value.
        if (!display || *display < 1)
            return "give a whole number from " + range(1, displayMax);
        options.display = *display;
        return std::nullopt;
    }
    case optionScreenshotDir:
        // An empty screenshotDir stands for the current folder, so an empty value is refused
        // instead of silently meaning that.
        if (value.empty())
            return std::string("give a folder");
        options.screenshotDir = value;
        return std::nullopt;
    default:
        return std::string("unknown setting");
    }
}

// Starts from a fresh record, so the options in it are the defaults, not base or what was parsed
// before the error. Only action and error carry meaning here.
DesktopParse usageError(std::string error) {
    DesktopParse parse;
    parse.action = DesktopAction::usageError;
    parse.error = std::move(error);
    return parse;
}

// The long option the text names (exactly or by an unambiguous prefix), or nullptr.
const option* findLongOption(std::string_view name) {
    const option* found = nullptr;
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        const std::string_view candidate = o->name;
        if (candidate == name)
            return o;
        // One prefix match is remembered and a second makes the name ambiguous: "full" finds
        // fullscreen, but "scal" fits both scale and scaling and gives nullptr.
        if (!name.empty() && candidate.starts_with(name)) {
            if (found != nullptr)
                return nullptr;
            found = o;
        }
    }
    return found;
}

// The error line for what getopt_long refused: text is the argument it last passed, code its
// optopt (the short option, or the long option's code when it was given a value).
std::string refusedOption(std::string_view text, int code) {
    const std::string_view body = text.starts_with("--") ? text.substr(2) : std::string_view();
    const std::size_t equals = body.find('=');
    // This must come before the short option test: "--fullscreen=1" is refused with the code 'f',
    // which would otherwise be reported as an unknown '-f'. Comparing the code with the option
    // found confirms that the value was the trouble.
    if (equals != std::string_view::npos) {
        const option* o = findLongOption(body.substr(0, equals));
        if (o != nullptr && o->val == code)
            return "option '--" + std::string(o->name) + "' takes no value";
    }
    // The letter comes from the code, not from text: in a cluster such as "-xf" getopt_long has
    // not yet moved past the argument when it refuses x, so text may be the argument before it.
    if (code > 0 && code < 128)
        return "unknown option " + quoted(std::string("-") + char(code));
    // Without an equals sign the count is npos and the whole body is the name. "--scal=2" gives
    // "scal", which two options start with, so it is called ambiguous.
    const std::string_view name = body.substr(0, equals);
    int matches = 0;
    for (const option* o = longOptions; o->name != nullptr; ++o)
        matches += !name.empty() && std::string_view(o->name).starts_with(name) ? 1 : 0;
    return (matches > 1 ? "ambiguous option " : "unknown option ") + quoted(text);
}

} // namespace

DesktopParse parseDesktopOptions(int argc, char** argv, const DesktopOptions& base) {
    DesktopParse parse;
    parse.options = base;
    DesktopOptions& options = parse.options;
    // These flags are needed because setValue clears the other size, so after "--window 640x480
    // --scale 2" the options hold only the scale. They record the command line alone, so a size
    // from base never counts as a conflict.
    bool windowGiven = false;
    bool scaleGiven = false;
    opterr = 0; // the errors are ours, in one line each
    optind = 0; // a fresh scan, also when called more than once
    for (;;) {
        // The leading colon makes getopt_long return ':' for a missing value, apart from '?' for
        // other errors. The two short options take no value.
        const int choice = getopt_long(argc, argv, ":hf", longOptions, nullptr);
        if (choice == -1)
            break;
        switch (choice) {
        case 'h':
            // Returns at once, leaving later arguments unread: "--help --bogus" shows the help,
            // while "--bogus --help" is an error.
            parse.action = DesktopAction::help;
            return parse;
        case optionVersion:
            parse.action = DesktopAction::version;
            return parse;
        case 'f':
            options.fullscreen = true;
            break;
        case optionNoFullscreen:
            options.fullscreen = false;
            break;
        case optionSquarePixels:
            options.squarePixels = true;
            break;
        case optionNoSquarePixels:
            options.squarePixels = false;
            break;
        case optionConfig:
            parse.configPath = optarg;
            // The later of --config and --no-config wins, as each undoes the other.
            parse.noConfig = false;
            if (parse.configPath.empty())
                return usageError("--config '': give a file");
            break;
        case optionNoConfig:
            parse.noConfig = true;
            parse.configPath.clear();
            break;
        case optionWindow:
        case optionScale:
        case optionScaling:
        case optionDisplay:
        case optionScreenshotDir: {
            const std::string_view value = optarg;
            if (const std::optional<std::string> bad = setValue(choice, value, options)) {
                // Looks the name up by code, so an abbreviation is reported in full: "--win 5x5"
                // is named as --window. The search needs no end test because choice came from this
                // table.
                const option* o = longOptions;
                while (o->val != choice)
                    ++o;
                return usageError("--" + std::string(o->name) + " " + quoted(value) + ": " + *bad);
            }
            windowGiven = windowGiven || choice == optionWindow;
            scaleGiven = scaleGiven || choice == optionScale;
            break;
        }
        case ':': { // a missing value; optopt holds the option's code
            // Reached when the option is the last argument; otherwise getopt_long takes whatever
            // follows as the value, even a text starting with dashes.
            for (const option* o = longOptions; o->name != nullptr; ++o)
                if (o->val == optopt)
                    return usageError(std::string("option '--") + o->name + "' needs a value");
            return usageError("an option needs a value");
        }
        default: // '?': unknown, ambiguous, or a value where none is taken
            return usageError(refusedOption(argv[optind - 1], optopt));
        }
    }
    // By default GNU getopt_long moves plain words behind the options, so in "foo -f" the -f is
    // taken first and foo is refused here. Words after a bare "--" end up here too.
    if (optind < argc)
        return usageError("unexpected argument " + quoted(argv[optind]) +
                          " (the program takes options only)");
    if (windowGiven && scaleGiven)
        return usageError("--window and --scale both set the window's size: give one of them");
    return parse;
}

std::optional<std::string> applySetting(std::string_view name, std::string_view value,
                                        DesktopOptions& options) {
    // In the table these two take no argument, so the loop below would skip them; a setting needs
    // a value, which is read here as yes or no. The words are matched in lower case only.
    if (name == "fullscreen" || name == "square-pixels") {
        bool on = false;
        if (value == "yes" || value == "true" || value == "on" || value == "1")
            on = true;
        else if (!(value == "no" || value == "false" || value == "off" || value == "0"))
            return quoted(value) + ": give yes or no";
        (name == "fullscreen" ? options.fullscreen : options.squarePixels) = on;
        return std::nullopt;
    }
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        // Only options with a value can be set this way, by their full name and not by a prefix.
        // The config option is left out since it has no field in DesktopOptions and no case in
        // setValue.
        if (name != o->name || o->has_arg != required_argument || o->val == optionConfig)
            continue;
        // Window and scale may both be set by successive calls: the later one replaces the
        // earlier, where the command line reports an error.
        if (const std::optional<std::string> bad = setValue(o->val, value, options))
            return quoted(value) + ": " + *bad;
        return std::nullopt;
    }
    return std::string("unknown setting");
}

// setValue compares against these strings, so changing one changes what users may type. Any value
// without its own case gives "sharp".
const char* scalingName(Scaling scaling) {
    switch (scaling) {
    case Scaling::integer:
        return "integer";
    case Scaling::nearest:
        return "nearest";
    case Scaling::sharp:
        break;
    }
    return "sharp";
}

// The limits and defaults are written out by hand: a change to the window or scale constants in
// options.h, or to a default, must be repeated in this text.
std::string desktopHelpText() {
    return "Usage: copperstar [OPTION]...\n"
           "Shows the copperstar intro in a window: a copper star ring turning on a 320x200\n"
           "screen in 256 colours, driven by a 70 Hz timer. ESC ends it and a short closing\n"
           "text is printed on the console.\n"
           "\n"
           "Options:\n"
           "  -f, --fullscreen     start in fullscreen\n"
           "      --no-fullscreen  start in a window (the default)\n"
           "      --window WxH     open the window W pixels wide and H pixels high,\n"
           "                       from 320x200 to 16384x16384\n"
           "      --scale K        open the window at K times 320x240, the 4:3 shape of\n"
           "                       the screen (K times 320x200 with --square-pixels);\n"
           "                       K from 1 to 8\n"
           "      --square-pixels  show the picture's pixels square, without stretching\n"
           "                       its 200 rows to the 4:3 shape of the display\n"
           "      --no-square-pixels  stretch them to 4:3 (the default)\n"
           "      --scaling MODE   how the picture fills the window: sharp (the default:\n"
           "                       whole pixels with at most one blended line between\n"
           "                       them), integer (whole-number factors only, in black\n"
           "                       bars) or nearest (no blending at all)\n"
           "      --display N      open on display (monitor) N, 1 being the first\n"
           "      --screenshot-dir DIR  save screenshots in DIR (default: the current\n"
           "                       directory)\n"
           "      --config FILE    read the settings from FILE instead of the default file\n"
           "      --no-config      read no configuration file\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Without --window or --scale the window opens at the largest whole multiple of\n"
           "320x240 that fits the display, at most 960x720; a --window or --scale too large\n"
           "for the display is made smaller to fit. --window and --scale cannot be given\n"
           "together. Numbers are decimal.\n"
           "\n"
           "Settings are read at start from $XDG_CONFIG_HOME/copperstar/copperstar.conf\n"
           "(~/.config/copperstar/copperstar.conf where XDG_CONFIG_HOME is not set), one\n"
           "NAME = VALUE a line, NAME a long option above without its dashes (fullscreen,\n"
           "window, scale, square-pixels, scaling, display, screenshot-dir); fullscreen and\n"
           "square-pixels take yes or no. Lines starting with # are comments. The command\n"
           "line wins over the file; a bad line is one warning naming the file and the line,\n"
           "and that setting keeps its value.\n"
           "\n"
           "Keys:\n"
           "  ESC                  end the intro; the closing text is printed\n"
           "  Alt+Enter            fullscreen on and off\n"
           "  F12, Ctrl+F5         save the frame being shown as copperstar-tick-N.png in\n"
           "                       the screenshot directory, N being its timer tick\n"
           "\n"
           "Closing the window, Ctrl+C, SIGTERM and SIGHUP end the intro as ESC does.\n"
           "\n"
           "Exit status:\n"
           "  0  the intro ran and ended\n"
           "  1  it could not start (no display, say), its closing text could not be\n"
           "     written, or the display was lost while it ran\n"
           "  2  a bad option or value\n";
}

std::string desktopVersionText() {
    return "copperstar " COPPERSTAR_VERSION "\n";
}

} // namespace copperstar
