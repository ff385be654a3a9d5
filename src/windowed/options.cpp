// The windowed programs' command line: the table of options, its parse with getopt_long, the
// settings by name, and the help text made from the same table.
#include "windowed/options.h"

#include "windowed/quoting.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <getopt.h>
#include <optional>

#ifndef COPPERSTAR_VERSION
// Must be a string literal: hostVersionText joins it to its neighbours by placing them side by
// side.
#define COPPERSTAR_VERSION "unknown"
#endif

namespace copperstar {
namespace {

// Short spellings for the table's rows; startOptionScan and nextOption compare with them as well.
constexpr OptionKind yesNo = OptionKind::yesNo;
constexpr OptionKind value = OptionKind::value;
constexpr OptionKind flag = OptionKind::flag;

// Rows hold their id as a plain number; parseHostOptions and applySetting turn it back with
// OptionId(...).
constexpr uint8_t host(OptionId id) {
    return uint8_t(id);
}

// The one source for the scan, the settings file and the help, which lists the rows in this order.
// The flag after the value's name says whether a settings file may use the option. A yesNo row
// needs its last text, since optionsHelpList prints it for the --no- form without testing for
// null.
const OptionSpec options[] = {
    {host(OptionId::fullscreen), "fullscreen", 'f', yesNo, nullptr, true, "start in fullscreen",
     "start in a window (the default)"},
    {host(OptionId::window), "window", 0, value, "WxH", true,
     "open the window W pixels wide and H pixels high, from 320x200 to 16384x16384", nullptr},
    {host(OptionId::scale), "scale", 0, value, "K", true,
     "open the window at K times 320x240, the 4:3 shape of the screen (K times 320x200 with "
     "--square-pixels); K from 1 to 8",
     nullptr},
    {host(OptionId::squarePixels), "square-pixels", 0, yesNo, nullptr, true,
     "show the picture's pixels square, without stretching its 200 rows to the 4:3 shape of "
     "the display",
     "stretch them to 4:3 (the default)"},
    {host(OptionId::scaling), "scaling", 0, value, "MODE", true,
     "how the picture fills the window: sharp (the default: whole pixels with at most one "
     "blended line between them), integer (whole-number factors only, in black bars) or "
     "nearest (no blending at all)",
     nullptr},
    {host(OptionId::display), "display", 0, value, "N", true,
     "open on display (monitor) N, 1 being the first", nullptr},
    {host(OptionId::screenshotDir), "screenshot-dir", 0, value, "DIR", true,
     "save screenshots in DIR (default: the current directory)", nullptr},
    {host(OptionId::config), "config", 0, value, "FILE", false,
     "read the settings from FILE instead of the default file", nullptr},
    {host(OptionId::noConfig), "no-config", 0, flag, nullptr, false, "read no configuration file",
     nullptr},
    {host(OptionId::help), "help", 'h', flag, nullptr, false, "show this help and exit", nullptr},
    {host(OptionId::version), "version", 0, flag, nullptr, false, "show the version and exit",
     nullptr},
};
// getopt_long's codes: 256 + 2i for option i, 257 + 2i for its --no- form.
constexpr int codeOf(std::size_t index) {
    // Starting at 256 keeps these codes clear of the short options' characters and of getopt's own
    // '?' and ':'. Row 3, square-pixels, gets 262, and --no-square-pixels gets 263.
    return 256 + 2 * int(index);
}

// The table's index of a getopt code (a long option's or a short option's), or -1.
int indexOfCode(std::span<const OptionSpec> table, int code) {
    // codeOf(table.size()) is the first code past the table. The integer division brings both
    // forms to one row: 262 and 263 give 3.
    if (code >= 256 && code < codeOf(table.size()))
        return (code - 256) / 2;
    // Rows without a letter hold 0 and are passed over, or a code of 0 would match the first of
    // them. '?' matches no letter in the host table, and nextOption takes the -1 as a refusal.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].shortName != 0 && table[i].shortName == code)
            return int(i);
    return -1;
}

// The name an option was given by: its --no- form for the odd codes.
std::string longName(std::span<const OptionSpec> table, int code) {
    // A short option's code gives the long name too: 'f' gives "fullscreen".
    const int i = indexOfCode(table, code);
    if (i < 0)
        return {};
    return (code >= 256 && (code - 256) % 2 == 1 ? "no-" : "") + std::string(table[i].name);
}

std::string range(uint64_t low, uint64_t high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

// Sets the option from its value; the reason when the value is bad (the options then
// unchanged). --config's value is only checked: the parse keeps it.
std::optional<std::string> setValue(OptionId id, std::string_view text, HostOptions& o) {
    // The command line and the settings file both end up here, so the two accept the same values
    // and give the same reasons. The read functions called below write their results only on
    // success.
    switch (id) {
    case OptionId::fullscreen:
    case OptionId::squarePixels: {
        const std::optional<bool> on = parseYesNo(text);
        if (!on)
            return std::string("give yes or no");
        (id == OptionId::fullscreen ? o.fullscreen : o.squarePixels) = *on;
        return std::nullopt;
    }
    case OptionId::window: {
        const SizeRange sizes{windowMinWidth, windowMinHeight, windowMaxSide, windowMaxSide};
        if (std::optional<std::string> bad = readSize(text, sizes, o.windowWidth, o.windowHeight))
            return bad;
        // Window and scale replace each other. With scale = 3 from the settings file, --window
        // 640x400 on the command line leaves scale 0, and the window's size holds.
        o.scale = 0; // one size for the window
        return std::nullopt;
    }
    case OptionId::scale:
        if (std::optional<std::string> bad = readScale(text, o.scale))
            return bad;
        // The other half of the same rule: a scale takes away any width and height set before it.
        o.windowWidth = o.windowHeight = 0;
        return std::nullopt;
    case OptionId::scaling:
        return readScaling(text, o.scaling);
    case OptionId::display: {
        uint64_t display = 0;
        if (std::optional<std::string> bad = readWholeNumber(text, 1, displayMax, display))
            return bad;
        o.display = int(display);
        return std::nullopt;
    }
    case OptionId::screenshotDir:
        if (text.empty())
            return std::string("give a folder");
        o.screenshotDir = text;
        return std::nullopt;
    case OptionId::config:
        if (text.empty())
            return std::string("give a file");
        return std::nullopt;
    // These have no value to set: parseHostOptions handles the flags itself, and applySetting
    // refuses them before coming here.
    case OptionId::noConfig:
    case OptionId::help:
    case OptionId::version:
        break;
    }
    return std::string("unknown setting");
}

HostParse usageError(std::string error) {
    // A fresh parse: the caller gets the error, and none of the options read before it.
    HostParse parse;
    parse.action = HostAction::usageError;
    parse.error = std::move(error);
    return parse;
}

// The long option the text names (exactly or by an unambiguous prefix), or nullptr.
const option* findLongOption(const OptionScan& scan, std::string_view name) {
    // An exact name wins even when it also begins a longer one. Otherwise a second prefix match
    // makes the answer nullptr: "disp" finds display, but "scal" fits both scale and scaling. The
    // loop needs the null-named entry that startOptionScan puts last.
    const option* found = nullptr;
    for (const option* o = scan.entries.data(); o->name != nullptr; ++o) {
        const std::string_view candidate = o->name;
        if (candidate == name)
            return o;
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
std::string refusedOption(const OptionScan& scan, std::string_view text, int code) {
    // Stays empty for a short option, so the search for '=' finds nothing and the letter is
    // reported from code further down.
    const std::string_view body = text.starts_with("--") ? text.substr(2) : std::string_view();
    const std::size_t equals = body.find('=');
    if (equals != std::string_view::npos) {
        // For --fullscreen=yes the name before '=' leads to the entry whose code getopt_long left
        // in optopt, and the message names the option in full even if it was shortened. Without a
        // match the argument is reported as unknown or ambiguous.
        const option* o = findLongOption(scan, body.substr(0, equals));
        if (o != nullptr && o->val == code)
            return "option '--" + std::string(o->name) + "' takes no value";
    }
    // The letter comes from code because the argument may hold several letters, as in -fx, of
    // which just one was refused.
    if (code > 0 && code < 128)
        return "unknown option " + quotedText(std::string("-") + char(code));
    const std::string_view name = body.substr(0, equals);
    // Counts the names that begin with what was typed. "--s" fits scale, square-pixels, scaling
    // and screenshot-dir, so it is called ambiguous; a name that fits none is unknown. With
    // nothing typed the count stays 0.
    int matches = 0;
    for (const option* o = scan.entries.data(); o->name != nullptr; ++o)
        matches += !name.empty() && std::string_view(o->name).starts_with(name) ? 1 : 0;
    return (matches > 1 ? "ambiguous option " : "unknown option ") + quotedText(text);
}

// Words wrapped into lines of at most width columns, the first starting at column `first`
// (the caller has written that much of it), the others indented by `indent` spaces.
void appendWrapped(std::string& out, std::string_view words, int first, int indent,
                   int width = 79) {
    int column = first;
    bool lineEmpty = true;
    while (!words.empty()) {
        const std::size_t start = words.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        words = words.substr(start);
        // find gives npos at the last word; min turns that into the word's end.
        const std::size_t end = std::min(words.find(' '), words.size());
        const std::string_view word = words.substr(0, end);
        words = words.substr(end);
        // The 1 is the space before the word. At column 75 a word of 3 letters ends at 79 and
        // fits, and one of 4 goes to the next line. A word wider than the whole line is still
        // written, alone on its line, because an empty line never wraps.
        if (!lineEmpty && column + 1 + int(word.size()) > width) {
            out += '\n';
            out.append(std::size_t(indent), ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += int(word.size());
        lineEmpty = false;
    }
    // Written for empty words too, so each call ends its line.
    out += '\n';
}

// One entry of --help's lists: its names (already indented), the description from column
// 23, or two spaces after names too long for that.
void appendHelpEntry(std::string& out, std::string line, std::string_view help) {
    // Names of up to 21 columns are padded to 23, which leaves at least two spaces. "  -f,
    // --fullscreen" has 18 and gets 5 spaces; "      --screenshot-dir DIR" has 26, so its text
    // starts at 28 and its further lines at 23.
    constexpr int descriptionColumn = 23;
    if (int(line.size()) <= descriptionColumn - 2)
        line.append(std::size_t(descriptionColumn - int(line.size())), ' ');
    else
        line += "  ";
    out += line;
    // The size is taken after the padding, because appendWrapped counts its first line from there.
    appendWrapped(out, help, int(line.size()), descriptionColumn);
}

} // namespace

std::span<const OptionSpec> optionTable() {
    return options;
}

// Whole names only: the prefixes and --no- forms that the command line takes are not found here,
// so a settings line writes fullscreen = no. The pointer is into the static table and stays valid.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

// Case matters: "Yes" is refused. The empty result means neither word, and is not the same as
// false.
std::optional<bool> parseYesNo(std::string_view text) {
    if (text == "yes" || text == "true" || text == "on" || text == "1")
        return true;
    if (text == "no" || text == "false" || text == "off" || text == "0")
        return false;
    return std::nullopt;
}

void startOptionScan(OptionScan& scan, std::span<const OptionSpec> table, int argc, char** argv) {
    scan.table = table;
    scan.argc = argc;
    scan.argv = argv;
    // Sized before the loop and not grown afterwards: the entries keep c_str() pointers into these
    // strings, which moving them could leave dangling. For the same reason a scan should stay
    // where it was started and not be copied.
    scan.noNames.assign(table.size(), std::string());
    scan.entries.clear();
    // The leading colon makes getopt_long return ':' for a missing value instead of '?', which
    // nextOption relies on to tell the two apart.
    scan.shortOptions = ":";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionSpec& o = table[i];
        // With a null flag pointer getopt_long returns the last field, the code, instead of
        // storing it somewhere.
        scan.entries.push_back(
            {o.name, o.kind == value ? required_argument : no_argument, nullptr, codeOf(i)});
        if (o.kind == yesNo) {
            scan.noNames[i] = std::string("no-") + o.name;
            // The --no- form takes no value and has the odd code, from which nextOption sets
            // negative.
            scan.entries.push_back({scan.noNames[i].c_str(), no_argument, nullptr, codeOf(i) + 1});
        }
        if (o.shortName != 0) {
            // A colon after a letter says that it takes a value. The host table has just -f and
            // -h, without values, so its string is ":fh".
            scan.shortOptions += o.shortName;
            if (o.kind == value)
                scan.shortOptions += ':';
        }
    }
    // The entry of zeros ends the list for getopt_long and for the loops over entries.
    scan.entries.push_back({nullptr, 0, nullptr, 0});
    opterr = 0; // the errors are ours, in one line each
    optind = 0; // a fresh scan, also when called more than once
}

// Gives one of three results: an error, an option, or neither at the end of the options.
// getopt_long keeps its place in the global optind, optarg and optopt, so two scans cannot be run
// in turns.
OptionFound nextOption(OptionScan& scan) {
    OptionFound found;
    const int choice =
        getopt_long(scan.argc, scan.argv, scan.shortOptions.c_str(), scan.entries.data(), nullptr);
    if (choice == -1)
        return found;
    if (choice == ':') { // a missing value; optopt holds the option's code
        // The name is empty if the code is not in the table; the message then does without it.
        const std::string name = longName(scan.table, optopt);
        found.error =
            name.empty() ? "an option needs a value" : "option '--" + name + "' needs a value";
        return found;
    }
    const int index = indexOfCode(scan.table, choice);
    if (index < 0) { // '?': unknown, ambiguous, or a value where none is taken
        found.error = refusedOption(scan, scan.argv[optind - 1], optopt);
        return found;
    }
    found.option = &scan.table[std::size_t(index)];
    // The same odd-code rule as in longName. Codes below 256 are letters and give the plain form,
    // even where the letter's number is odd.
    found.negative = choice >= 256 && (choice - 256) % 2 == 1;
    if (found.option->kind == value)
        found.value = optarg;
    return found;
}

// Meant for after nextOption has reported the end: getopt_long normally moves the operands behind
// the options as it goes, so optind then stands at the first of them. With none left the result is
// argc.
int firstOperand(const OptionScan& scan) {
    return optind < scan.argc ? optind : scan.argc;
}

// The option is named by its full long name, also when it was given by a letter or a shortened
// name.
std::string valueError(const OptionSpec& option, std::string_view text, std::string_view reason) {
    std::string error = "--" + std::string(option.name) + " " + quotedText(text) + ": ";
    error += reason;
    return error;
}

// With wrap 0 a number above max is refused. With any other wrap max is not looked at, and a
// number of any length is reduced modulo wrap.
std::optional<uint64_t> parseDecimal(std::string_view text, uint64_t max, uint32_t wrap) {
    if (text.empty())
        return std::nullopt;
    uint64_t number = 0;
    for (char c : text) {
        // Digits only: a sign, a blank or a hexadecimal prefix is refused. Leading zeros are
        // accepted, so "007" is 7.
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = uint64_t(c - '0');
        if (wrap != 0) {
            // Reducing at each digit keeps the number below wrap, so the product cannot overflow
            // 64 bits. With wrap 512, "1000" goes 1, 10, 100 and then 1000 - 512 = 488.
            number = (number * 10 + digit) % wrap;
            continue;
        }
        // Tested before multiplying, so nothing overflows, and digit > max comes first because max
        // - digit would wrap round below zero. For max 16384, "16385" reaches 1638 with digit 5
        // left: (16384 - 5) / 10 is 1637, so it is refused, while a last digit 4 gives 1638 and
        // passes.
        if (digit > max || number > (max - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

std::optional<std::string> readWholeNumber(std::string_view text, uint64_t low, uint64_t high,
                                           uint64_t& number) {
    const std::optional<uint64_t> read = parseDecimal(text, high);
    // Text that is no number, one too large and one too small all get the same reason, and number
    // keeps its old value.
    if (!read || *read < low)
        return "give a whole number from " + range(low, high);
    number = *read;
    return std::nullopt;
}

std::optional<std::string> readScale(std::string_view text, int& scale) {
    uint64_t read = 0;
    if (std::optional<std::string> bad = readWholeNumber(text, scaleMin, scaleMax, read))
        return bad;
    // The cast loses nothing, since the number is already known to lie within scaleMin and
    // scaleMax.
    scale = int(read);
    return std::nullopt;
}

std::optional<std::string> readScaling(std::string_view text, Scaling& scaling) {
    // Compares with scalingName's words so that they are spelt in one place. A further mode has to
    // be added to this list, to scalingName, to the message below and to the table's help.
    for (const Scaling named : {Scaling::sharp, Scaling::integer, Scaling::nearest})
        if (text == scalingName(named)) {
            scaling = named;
            return std::nullopt;
        }
    return std::string("give sharp, integer or nearest");
}

std::optional<std::string> readSize(std::string_view text, const SizeRange& sizes, int& width,
                                    int& height) {
    // The first x or X divides the text. A second one falls into the height, which then is no
    // number: "640x400x2" is refused.
    const std::size_t cross = text.find_first_of("xX");
    const std::optional<uint64_t> w =
        cross == std::string_view::npos
            ? std::nullopt
            : parseDecimal(text.substr(0, cross), uint64_t(sizes.maxWidth));
    // The test for a missing x matters here: npos + 1 is 0, so the height would be read from the
    // whole text, and "640" would pass as 640 by 640.
    const std::optional<uint64_t> h =
        cross == std::string_view::npos
            ? std::nullopt
            : parseDecimal(text.substr(cross + 1), uint64_t(sizes.maxHeight));
    if (!w || !h || *w < uint64_t(sizes.minWidth) || *h < uint64_t(sizes.minHeight))
        return "give WIDTHxHEIGHT, from " + std::to_string(sizes.minWidth) + "x" +
               std::to_string(sizes.minHeight) + " to " + std::to_string(sizes.maxWidth) + "x" +
               std::to_string(sizes.maxHeight);
    // Written only once both numbers are good, so a refused size leaves the old pair together.
    width = int(*w);
    height = int(*h);
    return std::nullopt;
}

std::string wrappedText(std::string_view words) {
    std::string out;
    appendWrapped(out, words, 0, 0);
    return out;
}

std::string optionsHelpList(std::span<const OptionSpec> table) {
    std::string out;
    for (const OptionSpec& o : table) {
        // A row without help text still works as an option but is left out of the list.
        if (o.help == nullptr)
            continue;
        std::string names = std::string("--") + o.name;
        if (o.valueName != nullptr)
            names += std::string(" ") + o.valueName;
        // Both leads are six columns wide, so the long names line up with or without a letter.
        const std::string lead =
            o.shortName != 0 ? std::string("  -") + o.shortName + ", " : "      ";
        appendHelpEntry(out, lead + names, o.help);
        if (o.kind == OptionKind::yesNo)
            appendHelpEntry(out, std::string("      --no-") + o.name, o.helpNo);
    }
    return out;
}

HostParse parseHostOptions(int argc, char** argv, const HostOptions& base) {
    HostParse parse;
    parse.options = base;
    // Noted apart from the options, which cannot show it: base may bring a size of its own, and
    // setValue clears one of the two when the other is set.
    bool windowGiven = false;
    bool scaleGiven = false;
    OptionScan scan;
    startOptionScan(scan, options, argc, argv);
    for (;;) {
        const OptionFound found = nextOption(scan);
        // Tested before the null option, because an error leaves the option null as well and would
        // pass for the end.
        if (!found.error.empty())
            return usageError(found.error);
        if (found.option == nullptr)
            break;
        const OptionSpec& o = *found.option;
        const auto id = OptionId(o.id);
        switch (o.kind) {
        case OptionKind::yesNo:
            // The result can be ignored: parseYesNo accepts both words, and these rows' ids are
            // the two that setValue treats as yes or no.
            setValue(id, found.negative ? "no" : "yes", parse.options);
            break;
        case OptionKind::value: {
            if (const std::optional<std::string> bad = setValue(id, found.value, parse.options))
                return usageError(valueError(o, found.value, *bad));
            // The later of --config and --no-config wins: each undoes what the other left.
            if (id == OptionId::config) {
                parse.configPath = found.value;
                parse.noConfig = false;
            }
            windowGiven = windowGiven || id == OptionId::window;
            scaleGiven = scaleGiven || id == OptionId::scale;
            break;
        }
        case OptionKind::flag:
            // Returns at once, so nothing after --help or --version is checked, while a bad option
            // before it has already ended the parse.
            if (id == OptionId::help || id == OptionId::version) {
                parse.action = id == OptionId::help ? HostAction::help : HostAction::version;
                return parse;
            }
            parse.noConfig = true; // --no-config
            parse.configPath.clear();
            break;
        }
    }
    if (const int operand = firstOperand(scan); operand < argc)
        return usageError("unexpected argument " + quotedText(argv[operand]) +
                          " (the program takes options only)");
    // Refused only when both are on the command line; one of them there simply replaces what base
    // brought.
    if (windowGiven && scaleGiven)
        return usageError("--window and --scale both set the window's size: give one of them");
    return parse;
}

std::optional<std::string> applySetting(std::string_view name, std::string_view text,
                                        HostOptions& o) {
    const OptionSpec* entry = findOption(name);
    // Options kept for the command line, such as config and help, get the same answer as a name
    // that does not exist.
    if (entry == nullptr || !entry->setting)
        return std::string("unknown setting");
    if (const std::optional<std::string> bad = setValue(OptionId(entry->id), text, o))
        return quotedText(text) + ": " + *bad;
    return std::nullopt;
}

std::vector<std::string_view> settingNames() {
    // The views point at the table's string literals and so outlive the vector.
    std::vector<std::string_view> names;
    for (const OptionSpec& o : options)
        if (o.setting)
            names.emplace_back(o.name);
    return names;
}

const char* scalingName(Scaling scaling) {
    switch (scaling) {
    case Scaling::integer:
        return "integer";
    case Scaling::nearest:
        return "nearest";
    // Sharp leaves the switch for the return at the end, which also answers for a number outside
    // the enumeration.
    case Scaling::sharp:
        break;
    }
    return "sharp";
}

std::string hostHelpText(const HostHelpText& host) {
    std::string out = "Usage: copperstar [OPTION]...\n";
    appendWrapped(out,
                  "Shows the copperstar intro in a window: a copper star ring turning on a "
                  "320x200 screen in 256 colours, driven by a 70 Hz timer. ESC ends it and a "
                  "short closing text is printed on the console.",
                  0, 0);
    out += "\nOptions:\n";
    out += optionsHelpList(options);
    // Gathered from the table, so that the text about yes and no follows its rows; now it reads
    // "fullscreen and square-pixels".
    std::string yesNoNames;
    for (const OptionSpec& o : options)
        if (o.kind == OptionKind::yesNo) {
            yesNoNames += yesNoNames.empty() ? "" : " and ";
            yesNoNames += o.name;
        }
    out += '\n';
    appendWrapped(out,
                  "Without --window or --scale the window opens at the largest whole multiple "
                  "of 320x240 that fits the display, at most 960x720; a --window or --scale too "
                  "large for the display is made smaller to fit. --window and --scale cannot be "
                  "given together. Numbers are decimal.",
                  0, 0);
    if (host.hostNotes != nullptr) {
        out += '\n';
        appendWrapped(out, host.hostNotes, 0, 0);
    }
    out += '\n';
    std::string keys;
    // Also from the table: a new row marked as a setting appears in the help without a change
    // here.
    for (const std::string_view name : settingNames()) {
        keys += keys.empty() ? "" : ", ";
        keys += name;
    }
    appendWrapped(out,
                  std::string("Settings are read at start from ") + host.settingsFile +
                      ", one NAME = VALUE a line, NAME a long option above without its dashes (" +
                      keys + "); " + yesNoNames +
                      " take yes or no. A # at the start of a line or after a blank starts a "
                      "comment; a value may be quoted (\"...\"). The command line wins over the "
                      "file; a bad line is one warning naming the file and the line, and that "
                      "setting keeps its value.",
                  0, 0);
    out += "\nKeys:\n";
    appendHelpEntry(out, "  ESC", "end the intro; the closing text is printed");
    appendHelpEntry(out, "  Alt+Enter", "fullscreen on and off");
    appendHelpEntry(out, "  F12, Ctrl+F5",
                    "save the frame being shown as copperstar-tick-N.png in the screenshot "
                    "directory, N being its timer tick");
    out += '\n';
    appendWrapped(out, std::string(host.quitWays) + " end the intro as ESC does.", 0, 0);
    // Broken into lines by hand, since appendWrapped would run the lines together and drop the
    // indents.
    out += "\nExit status:\n"
           "  0  the intro ran and ended\n"
           "  1  it could not start (no display, say), its closing text could not be\n"
           "     written, or the display was lost while it ran\n"
           "  2  a bad option or value\n";
    return out;
}

std::string hostVersionText() {
    return "copperstar " COPPERSTAR_VERSION "\n";
}

} // namespace copperstar
