// The command line of the native programs (the SDL desktop program and any other host that
// runs the intro in a window of its own): one table of options, and from it the getopt_long
// table, the settings file's keys, the --help text and the README's table of options. The
// options are a plain record; nothing here opens a window or touches SDL.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace copperstar {

// Sizes of --window and multiples of --scale the parse accepts.
constexpr int windowMinWidth = 320; // every pixel of the 320x200 picture keeps a window pixel
constexpr int windowMinHeight = 200;
constexpr int windowMaxSide = 16384; // beyond any display, well inside what X and renderers take
constexpr int scaleMin = 1;
constexpr int scaleMax = 8;    // 2560x1920: the largest multiple that fits a 3840x2160 display
constexpr int displayMax = 64; // --display N: N from 1 (the first display) to this

// How the 320x200 picture is fitted into the window.
enum class Scaling {
    sharp,   // whole source pixels with at most one blended line or column between them
    integer, // whole-number factors only, centred with black bars
    nearest, // every window pixel one source pixel's colour, without blending
};

struct HostOptions {
    bool fullscreen = false;
    int windowWidth = 0; // 0: automatic (fitted to the display)
    int windowHeight = 0;
    int scale = 0; // 0: automatic; K: the window is 320K x 240K (320K x 200K with squarePixels)
    bool squarePixels = false; // no 4:3 correction: each picture pixel shown square
    Scaling scaling = Scaling::sharp;
    int display = 0;             // 0: the first display; N: the Nth (1 is the first)
    std::string screenshotDir{}; // where F12 saves; empty: the current folder
};

// Every option, in the order --help lists them.
enum class OptionId : uint8_t {
    fullscreen,
    window,
    scale,
    squarePixels,
    scaling,
    display,
    screenshotDir,
    config,
    noConfig,
    help,
    version,
};

enum class OptionKind : uint8_t {
    yesNo, // --NAME and --no-NAME; in the settings file NAME = yes or no
    value, // --NAME VALUE (or --NAME=VALUE)
    flag,  // --NAME alone
};

struct OptionSpec {
    OptionId id;
    const char* name; // the long option without its dashes
    char shortName;   // the one-letter option, or 0
    OptionKind kind;
    const char* valueName; // a value's name in the help ("WxH"), nullptr where none is taken
    bool setting;          // also a key of the settings file
    const char* help;      // what --help says of it, one paragraph (wrapped when shown)
    const char* helpNo;    // yesNo: what --help says of --no-NAME
    const char* readme;    // the README table's cell for it (Markdown)
};

// The table every list of options is made from.
std::span<const OptionSpec> optionTable();

// The option of that long name (exactly, without dashes), or nullptr.
const OptionSpec* findOption(std::string_view name);

enum class NativeAction { run, help, version, usageError };

struct NativeParse {
    NativeAction action = NativeAction::run;
    HostOptions options;
    std::string error;      // for usageError: one line, without the program name or a newline
    std::string configPath; // --config FILE; empty: the default file
    bool noConfig = false;  // --no-config: no file is read
};

// Parses argv[1..argc-1] over base (the settings of the configuration file): what the command
// line gives replaces them. Options are taken in order; --help and --version answer at once,
// the first bad option or value ends the parse with its error. A repeated option keeps its last
// value; --window and --scale together are an error (two sizes for one window), while either
// replaces a size that base holds. Numbers are decimal digits only (leading zeros allowed, no
// sign). getopt_long may reorder argv.
NativeParse parseNativeOptions(int argc, char** argv, const HostOptions& base = {});

// The value of a yes/no setting: yes, true, on, 1 or no, false, off, 0; nullopt for any other.
std::optional<bool> parseYesNo(std::string_view value);

// One setting by the name of its long option (without the dashes) and its value as text, as
// the configuration file gives it: a yes/no option takes parseYesNo's words. The options are
// changed only when the value is good; otherwise the error, in the form "'VALUE': give ..."
// (or "unknown setting"), without the name.
std::optional<std::string> applySetting(std::string_view name, std::string_view value,
                                        HostOptions& options);

// The names the settings file takes, in the table's order.
std::vector<std::string_view> settingNames();

// The name of a scaling, as the options give it.
const char* scalingName(Scaling scaling);

// What a host says of itself in --help: where its settings file is and what, besides ESC,
// ends the intro. Each a phrase, wrapped with the rest.
struct HostHelpText {
    const char* settingsFile; // "$XDG_CONFIG_HOME/copperstar/copperstar.conf (...)"
    const char* quitWays;     // "Closing the window, Ctrl+C, SIGTERM and SIGHUP"
};

// The text of --help and of --version, each ending in a newline; lines at most 79 columns.
std::string nativeHelpText(const HostHelpText& host);
std::string nativeVersionText();

// The README's table of options (a header and one row an option, each line ending in a
// newline), for the test that keeps the README's copy the same.
std::string optionsReadmeTable();

} // namespace copperstar
