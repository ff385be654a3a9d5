// The command line of the windowed programs (the SDL desktop program and any other host that
// runs the intro in a window of its own): one table of options, and from it the getopt_long
// table, the settings file's keys, the --help text and the key list of copperstar.conf(5). The
// options are a plain record; nothing here opens a window or touches SDL. The table's layer
// (OptionSpec, the scan, the number parse, the value readers, the help list) is also the
// capture tool's: its commands' tables are of the same kind, and so are its messages.
#pragma once

#include <cstdint>
#include <getopt.h>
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

enum class OptionKind : uint8_t {
    yesNo, // --NAME and --no-NAME; in the settings file NAME = yes or no
    value, // --NAME VALUE (or --NAME=VALUE; -N VALUE or -NVALUE for a one-letter name)
    flag,  // --NAME alone
};

// One option of a table of options: the hosts' table below, and each command's table of the
// capture tool. getopt_long's table, the help's list and the messages are made from it.
struct OptionSpec {
    uint8_t id;       // what the table's owner knows it by (OptionId for the hosts' table)
    const char* name; // the long option without its dashes
    char shortName;   // the one-letter option, or 0
    OptionKind kind;
    const char* valueName; // a value's name in the help ("WxH"), nullptr where none is taken
    bool setting;          // also a key of the settings file
    const char* help;      // what --help says of it, one paragraph (wrapped when shown); nullptr:
                           // taken but not listed
    const char* helpNo;    // yesNo: what --help says of --no-NAME
};

// What scanOptions found next: an option of the table (with its value), the end of the
// options, or the first thing wrong, as one line without the program's name in the style of
// every message of the options ("option '--window' needs a value", "unknown option '-x'").
struct OptionFound {
    const OptionSpec* option = nullptr; // nullptr at the end of the options and with an error
    bool negative = false;              // a yesNo option's --no- form
    std::string_view value;             // a value option's value
    std::string error;
};

// getopt_long over one table. getopt's state is the C library's: one scan at a time, and it
// may reorder argv (operands after the options). Made by startOptionScan; not to be copied.
struct OptionScan {
    std::span<const OptionSpec> table;
    int argc = 0;
    char** argv = nullptr;
    std::vector<std::string> noNames; // the --no- names the entries point into
    std::vector<option> entries;
    std::string shortOptions;
};

// A scan of argv[1..argc-1] (argv[0] is the program's or the command's name).
void startOptionScan(OptionScan& scan, std::span<const OptionSpec> table, int argc, char** argv);
OptionFound nextOption(OptionScan& scan);
// After the end of the options: argv's index of the first operand (argc when none).
int firstOperand(const OptionScan& scan);

// The error of a value refused: "--NAME 'VALUE': REASON".
std::string valueError(const OptionSpec& option, std::string_view value, std::string_view reason);

// The one parse of numbers in options and settings: decimal digits only (leading zeros
// allowed; no sign, blank or other base), at most max. With wrap (not 0) a number of any
// length is taken instead, its value modulo wrap.
std::optional<uint64_t> parseDecimal(std::string_view text, uint64_t max, uint32_t wrap = 0);

// Readers of the values that more than one table takes: each sets its result only when the
// text is good, and otherwise gives the reason, "give ..." (for valueError).
std::optional<std::string> readWholeNumber(std::string_view text, uint64_t low, uint64_t high,
                                           uint64_t& number);
std::optional<std::string> readScale(std::string_view text, int& scale); // scaleMin..scaleMax
std::optional<std::string> readScaling(std::string_view text, Scaling& scaling);
struct SizeRange {
    int minWidth, minHeight, maxWidth, maxHeight;
};
// WIDTHxHEIGHT (x or X) within range.
std::optional<std::string> readSize(std::string_view text, const SizeRange& range, int& width,
                                    int& height);

// The help's list of a table's options (those with a help), one entry a line or more: the
// names from column 2 (6 without a one-letter name), the description from column 23, lines
// at most 79 columns; a yesNo option's --no- form follows it.
std::string optionsHelpList(std::span<const OptionSpec> table);

// Words wrapped into lines of at most 79 columns, each ending in a newline: --help's
// paragraphs.
std::string wrappedText(std::string_view words);

// Every option, in the order --help lists them (OptionSpec::id of the hosts' table).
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

// The table every list of options is made from.
std::span<const OptionSpec> optionTable();

// The option of that long name (exactly, without dashes), or nullptr.
const OptionSpec* findOption(std::string_view name);

enum class HostAction { run, help, version, usageError };

struct HostParse {
    HostAction action = HostAction::run;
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
HostParse parseHostOptions(int argc, char** argv, const HostOptions& base = {});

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
    const char* settingsFile;        // "$XDG_CONFIG_HOME/copperstar/copperstar.conf (...)"
    const char* quitWays;            // "Closing the window, Ctrl+C, SIGTERM and SIGHUP"
    const char* hostNotes = nullptr; // a paragraph of what this host does its own way, or none
};

// The text of --help and of --version, each ending in a newline; lines at most 79 columns.
std::string hostHelpText(const HostHelpText& host);
std::string hostVersionText();

} // namespace copperstar
