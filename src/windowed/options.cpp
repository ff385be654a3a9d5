// The native programs' command line: the table of options, its parse with getopt_long, the
// settings by name, and the help text and README table made from the same table.
#include "windowed/options.h"

#include "windowed/quoting.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <getopt.h>
#include <optional>

#ifndef COPPERSTAR_VERSION
#define COPPERSTAR_VERSION "unknown"
#endif

namespace copperstar {
namespace {

constexpr OptionKind yesNo = OptionKind::yesNo;
constexpr OptionKind value = OptionKind::value;
constexpr OptionKind flag = OptionKind::flag;

const OptionSpec options[] = {
    {OptionId::fullscreen, "fullscreen", 'f', yesNo, nullptr, true, "start in fullscreen",
     "start in a window (the default)",
     "starts in fullscreen (`--no-fullscreen`: in a window, the default)"},
    {OptionId::window, "window", 0, value, "WxH", true,
     "open the window W pixels wide and H pixels high, from 320x200 to 16384x16384", nullptr,
     "opens the window W pixels wide and H high, from 320x200 to 16384x16384"},
    {OptionId::scale, "scale", 0, value, "K", true,
     "open the window at K times 320x240, the 4:3 shape of the screen (K times 320x200 with "
     "--square-pixels); K from 1 to 8",
     nullptr,
     "opens the window at K times 320x240, the 4:3 shape of the display (K times 320x200 with "
     "`--square-pixels`), K from 1 to 8"},
    {OptionId::squarePixels, "square-pixels", 0, yesNo, nullptr, true,
     "show the picture's pixels square, without stretching its 200 rows to the 4:3 shape of "
     "the display",
     "stretch them to 4:3 (the default)",
     "shows the picture's pixels square, without stretching its 200 rows to 4:3 "
     "(`--no-square-pixels`: stretched, the default)"},
    {OptionId::scaling, "scaling", 0, value, "MODE", true,
     "how the picture fills the window: sharp (the default: whole pixels with at most one "
     "blended line between them), integer (whole-number factors only, in black bars) or "
     "nearest (no blending at all)",
     nullptr,
     "how the picture fills the window: `sharp` (the default), `integer` or `nearest`, see "
     "below"},
    {OptionId::display, "display", 0, value, "N", true,
     "open on display (monitor) N, 1 being the first", nullptr,
     "opens on display (monitor) N, 1 being the first"},
    {OptionId::screenshotDir, "screenshot-dir", 0, value, "DIR", true,
     "save screenshots in DIR (default: the current directory)", nullptr,
     "where F12 and Ctrl+F5 save (default: the current directory)"},
    {OptionId::config, "config", 0, value, "FILE", false,
     "read the settings from FILE instead of the default file", nullptr,
     "reads the settings from FILE instead of the default file"},
    {OptionId::noConfig, "no-config", 0, flag, nullptr, false, "read no configuration file",
     nullptr, "reads no settings file"},
    {OptionId::help, "help", 'h', flag, nullptr, false, "show this help and exit", nullptr,
     "lists the options and the keys"},
    {OptionId::version, "version", 0, flag, nullptr, false, "show the version and exit", nullptr,
     "prints the version"},
};
constexpr std::size_t optionCount = std::size(options);

// getopt_long's codes: 256 + 2i for option i, 257 + 2i for its --no- form.
constexpr int codeOf(std::size_t index) {
    return 256 + 2 * int(index);
}

struct GetoptTable {
    std::array<std::string, optionCount> noNames{};
    std::array<option, 2 * optionCount + 1> entries{};
    std::string shortOptions = ":";
};

// Made once from the table, in place: its entries point into the --no- names beside them.
const GetoptTable& getoptTable() {
    static GetoptTable table;
    static const bool made = [] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < optionCount; ++i) {
            const OptionSpec& o = options[i];
            table.entries[n++] = {o.name, o.kind == value ? required_argument : no_argument,
                                  nullptr, codeOf(i)};
            if (o.kind == yesNo) {
                table.noNames[i] = std::string("no-") + o.name;
                table.entries[n++] = {table.noNames[i].c_str(), no_argument, nullptr,
                                      codeOf(i) + 1};
            }
            if (o.shortName != 0)
                table.shortOptions += o.shortName;
        }
        table.entries[n] = {nullptr, 0, nullptr, 0};
        return true;
    }();
    (void)made;
    return table;
}

// The table's index of a getopt code (a long option's or a short option's), or -1.
int indexOfCode(int code) {
    if (code >= 256 && code < codeOf(optionCount))
        return (code - 256) / 2;
    for (std::size_t i = 0; i < optionCount; ++i)
        if (options[i].shortName != 0 && options[i].shortName == code)
            return int(i);
    return -1;
}

// The name an option was given by: its --no- form for the odd codes.
std::string longName(int code) {
    const int i = indexOfCode(code);
    if (i < 0)
        return {};
    return (code >= 256 && (code - 256) % 2 == 1 ? "no-" : "") + std::string(options[i].name);
}

// A decimal number of digits only, at most max; nullopt for anything else.
std::optional<int> parseNumber(std::string_view text, int max) {
    if (text.empty())
        return std::nullopt;
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
        if (number > max)
            return std::nullopt;
    }
    return int(number);
}

std::string range(int low, int high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

// Sets the option from its value; the reason when the value is bad (the options then
// unchanged). --config's value is only checked: the parse keeps it.
std::optional<std::string> setValue(OptionId id, std::string_view text, HostOptions& o) {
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
        const std::size_t cross = text.find_first_of("xX");
        const std::optional<int> width = cross == std::string_view::npos
                                             ? std::nullopt
                                             : parseNumber(text.substr(0, cross), windowMaxSide);
        const std::optional<int> height = cross == std::string_view::npos
                                              ? std::nullopt
                                              : parseNumber(text.substr(cross + 1), windowMaxSide);
        if (!width || !height || *width < windowMinWidth || *height < windowMinHeight)
            return "give WIDTHxHEIGHT, from " + std::to_string(windowMinWidth) + "x" +
                   std::to_string(windowMinHeight) + " to " + std::to_string(windowMaxSide) + "x" +
                   std::to_string(windowMaxSide);
        o.windowWidth = *width;
        o.windowHeight = *height;
        o.scale = 0; // one size for the window
        return std::nullopt;
    }
    case OptionId::scale: {
        const std::optional<int> scale = parseNumber(text, scaleMax);
        if (!scale || *scale < scaleMin)
            return "give a whole number from " + range(scaleMin, scaleMax);
        o.scale = *scale;
        o.windowWidth = o.windowHeight = 0;
        return std::nullopt;
    }
    case OptionId::scaling:
        for (const Scaling scaling : {Scaling::sharp, Scaling::integer, Scaling::nearest})
            if (text == scalingName(scaling)) {
                o.scaling = scaling;
                return std::nullopt;
            }
        return std::string("give sharp, integer or nearest");
    case OptionId::display: {
        const std::optional<int> display = parseNumber(text, displayMax);
        if (!display || *display < 1)
            return "give a whole number from " + range(1, displayMax);
        o.display = *display;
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
    case OptionId::noConfig:
    case OptionId::help:
    case OptionId::version:
        break;
    }
    return std::string("unknown setting");
}

NativeParse usageError(std::string error) {
    NativeParse parse;
    parse.action = NativeAction::usageError;
    parse.error = std::move(error);
    return parse;
}

// The long option the text names (exactly or by an unambiguous prefix), or nullptr.
const option* findLongOption(std::string_view name) {
    const option* found = nullptr;
    for (const option* o = getoptTable().entries.data(); o->name != nullptr; ++o) {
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
std::string refusedOption(std::string_view text, int code) {
    const std::string_view body = text.starts_with("--") ? text.substr(2) : std::string_view();
    const std::size_t equals = body.find('=');
    if (equals != std::string_view::npos) {
        const option* o = findLongOption(body.substr(0, equals));
        if (o != nullptr && o->val == code)
            return "option '--" + std::string(o->name) + "' takes no value";
    }
    if (code > 0 && code < 128)
        return "unknown option " + quotedText(std::string("-") + char(code));
    const std::string_view name = body.substr(0, equals);
    int matches = 0;
    for (const option* o = getoptTable().entries.data(); o->name != nullptr; ++o)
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
        const std::size_t end = std::min(words.find(' '), words.size());
        const std::string_view word = words.substr(0, end);
        words = words.substr(end);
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
    out += '\n';
}

// One entry of --help's lists: its names (already indented), the description from column
// 23, or two spaces after names too long for that.
void appendHelpEntry(std::string& out, std::string line, std::string_view help) {
    constexpr int descriptionColumn = 23;
    if (int(line.size()) <= descriptionColumn - 2)
        line.append(std::size_t(descriptionColumn - int(line.size())), ' ');
    else
        line += "  ";
    out += line;
    appendWrapped(out, help, int(line.size()), descriptionColumn);
}

} // namespace

std::span<const OptionSpec> optionTable() {
    return options;
}

const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

std::optional<bool> parseYesNo(std::string_view text) {
    if (text == "yes" || text == "true" || text == "on" || text == "1")
        return true;
    if (text == "no" || text == "false" || text == "off" || text == "0")
        return false;
    return std::nullopt;
}

NativeParse parseNativeOptions(int argc, char** argv, const HostOptions& base) {
    NativeParse parse;
    parse.options = base;
    bool windowGiven = false;
    bool scaleGiven = false;
    const GetoptTable& table = getoptTable();
    opterr = 0; // the errors are ours, in one line each
    optind = 0; // a fresh scan, also when called more than once
    for (;;) {
        const int choice =
            getopt_long(argc, argv, table.shortOptions.c_str(), table.entries.data(), nullptr);
        if (choice == -1)
            break;
        if (choice == ':') { // a missing value; optopt holds the option's code
            const std::string name = longName(optopt);
            if (!name.empty())
                return usageError("option '--" + name + "' needs a value");
            return usageError("an option needs a value");
        }
        const int index = indexOfCode(choice);
        if (index < 0) // '?': unknown, ambiguous, or a value where none is taken
            return usageError(refusedOption(argv[optind - 1], optopt));
        const OptionSpec& o = options[index];
        const bool negative = choice >= 256 && (choice - 256) % 2 == 1;
        switch (o.kind) {
        case OptionKind::yesNo:
            setValue(o.id, negative ? "no" : "yes", parse.options);
            break;
        case OptionKind::value: {
            const std::string_view text = optarg;
            if (const std::optional<std::string> bad = setValue(o.id, text, parse.options))
                return usageError("--" + std::string(o.name) + " " + quotedText(text) + ": " +
                                  *bad);
            if (o.id == OptionId::config) {
                parse.configPath = text;
                parse.noConfig = false;
            }
            windowGiven = windowGiven || o.id == OptionId::window;
            scaleGiven = scaleGiven || o.id == OptionId::scale;
            break;
        }
        case OptionKind::flag:
            if (o.id == OptionId::help || o.id == OptionId::version) {
                parse.action = o.id == OptionId::help ? NativeAction::help : NativeAction::version;
                return parse;
            }
            parse.noConfig = true; // --no-config
            parse.configPath.clear();
            break;
        }
    }
    if (optind < argc)
        return usageError("unexpected argument " + quotedText(argv[optind]) +
                          " (the program takes options only)");
    if (windowGiven && scaleGiven)
        return usageError("--window and --scale both set the window's size: give one of them");
    return parse;
}

std::optional<std::string> applySetting(std::string_view name, std::string_view text,
                                        HostOptions& o) {
    const OptionSpec* entry = findOption(name);
    if (entry == nullptr || !entry->setting)
        return std::string("unknown setting");
    if (const std::optional<std::string> bad = setValue(entry->id, text, o))
        return quotedText(text) + ": " + *bad;
    return std::nullopt;
}

std::vector<std::string_view> settingNames() {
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
    case Scaling::sharp:
        break;
    }
    return "sharp";
}

std::string nativeHelpText(const HostHelpText& host) {
    std::string out = "Usage: copperstar [OPTION]...\n";
    appendWrapped(out,
                  "Shows the copperstar intro in a window: a copper star ring turning on a "
                  "320x200 screen in 256 colours, driven by a 70 Hz timer. ESC ends it and a "
                  "short closing text is printed on the console.",
                  0, 0);
    out += "\nOptions:\n";
    std::string yesNoNames;
    for (const OptionSpec& o : options) {
        std::string names = std::string("--") + o.name;
        if (o.valueName != nullptr)
            names += std::string(" ") + o.valueName;
        const std::string lead =
            o.shortName != 0 ? std::string("  -") + o.shortName + ", " : "      ";
        appendHelpEntry(out, lead + names, o.help);
        if (o.kind == OptionKind::yesNo) {
            appendHelpEntry(out, std::string("      --no-") + o.name, o.helpNo);
            yesNoNames += yesNoNames.empty() ? "" : " and ";
            yesNoNames += o.name;
        }
    }
    out += '\n';
    appendWrapped(out,
                  "Without --window or --scale the window opens at the largest whole multiple "
                  "of 320x240 that fits the display, at most 960x720; a --window or --scale too "
                  "large for the display is made smaller to fit. --window and --scale cannot be "
                  "given together. Numbers are decimal.",
                  0, 0);
    out += '\n';
    std::string keys;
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
    out += "\nExit status:\n"
           "  0  the intro ran and ended\n"
           "  1  it could not start (no display, say), its closing text could not be\n"
           "     written, or the display was lost while it ran\n"
           "  2  a bad option or value\n";
    return out;
}

std::string nativeVersionText() {
    return "copperstar " COPPERSTAR_VERSION "\n";
}

std::string optionsReadmeTable() {
    std::string out = "| option | what it does |\n|---|---|\n";
    for (const OptionSpec& o : options) {
        out += "| ";
        if (o.shortName != 0)
            out += std::string("`-") + o.shortName + "`, ";
        out += std::string("`--") + o.name;
        if (o.valueName != nullptr)
            out += std::string(" ") + o.valueName;
        out += "` | ";
        out += o.readme;
        out += " |\n";
    }
    return out;
}

} // namespace copperstar
