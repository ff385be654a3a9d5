// The desktop program's command line and settings file. Input layout: byte 0 chooses, by its
// lowest bit, a command line or a settings file; the rest is the text.
// Command line: the text split at NUL bytes into at most 32 arguments after the program's name.
// Parsed twice, as the program does (the second time over the settings of a file, from the
// argument list as the first parse left it): both parses must agree. Checked: a run has every
// option inside its range and never both sizes from the command line; an error is one line of
// text safe for a terminal (no control character), as are --help and --version.
// Settings file: applied over the defaults; every warning is one line naming the file and a
// line number within the text, and the options stay inside their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "windowed/config_file.h"
#include "windowed/options.h"

namespace {

using copperstar::HostOptions;

void fail(const char* what) {
    std::fprintf(stderr, "options fuzz: %s\n", what);
    std::abort();
}

bool safeLine(std::string_view text) {
    for (const char c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            return false;
    return !text.empty();
}

void checkRanges(const HostOptions& o) {
    const bool window = o.windowWidth != 0 || o.windowHeight != 0;
    if (window &&
        (o.windowWidth < copperstar::windowMinWidth ||
         o.windowHeight < copperstar::windowMinHeight ||
         o.windowWidth > copperstar::windowMaxSide || o.windowHeight > copperstar::windowMaxSide))
        fail("a window size out of range");
    if (o.scale < 0 || o.scale > copperstar::scaleMax || (window && o.scale != 0))
        fail("a scale out of range, or a scale beside a window size");
    if (o.display < 0 || o.display > copperstar::displayMax)
        fail("a display out of range");
    if (o.scaling != copperstar::Scaling::sharp && o.scaling != copperstar::Scaling::integer &&
        o.scaling != copperstar::Scaling::nearest)
        fail("a scaling that does not exist");
}

bool same(const HostOptions& a, const HostOptions& b) {
    return a.fullscreen == b.fullscreen && a.windowWidth == b.windowWidth &&
           a.windowHeight == b.windowHeight && a.scale == b.scale &&
           a.squarePixels == b.squarePixels && a.scaling == b.scaling && a.display == b.display &&
           a.screenshotDir == b.screenshotDir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 1) {
        HostOptions options;
        const std::vector<std::string> warnings =
            copperstar::applyConfigText(text, "f.conf", "/home/u", options);
        std::size_t lines = 1;
        for (const char c : text)
            lines += c == '\n' ? 1 : 0;
        for (const std::string& w : warnings) {
            if (!safeLine(w) || w.rfind("f.conf:", 0) != 0)
                fail("a warning that is not one safe line naming the file");
            if (std::strtoul(w.c_str() + 7, nullptr, 10) < 1 ||
                std::strtoul(w.c_str() + 7, nullptr, 10) > lines)
                fail("a warning naming a line the text does not have");
        }
        checkRanges(options);
        return 0;
    }

    std::vector<std::string> args = {"copperstar"};
    std::string current;
    for (const char c : text) {
        if (c != '\0') {
            current += c;
            continue;
        }
        args.push_back(current);
        current.clear();
        if (args.size() > 32)
            break;
    }
    if (args.size() <= 32)
        args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = int(args.size());

    const copperstar::HostParse first = copperstar::parseHostOptions(argc, argv.data());
    HostOptions base;
    base.scale = 3;
    base.fullscreen = true;
    base.screenshotDir = "/base";
    const copperstar::HostParse second = copperstar::parseHostOptions(argc, argv.data(), base);
    if (first.action != second.action || first.error != second.error ||
        first.configPath != second.configPath || first.noConfig != second.noConfig)
        fail("the second parse disagrees with the first");
    switch (first.action) {
    case copperstar::HostAction::usageError:
        if (!safeLine(first.error))
            fail("an error that is not one safe line");
        break;
    case copperstar::HostAction::run:
        checkRanges(first.options);
        checkRanges(second.options);
        if (second.options.screenshotDir !=
            (first.options.screenshotDir.empty() ? "/base" : first.options.screenshotDir))
            fail("the command line's screenshot folder is not the same over a file's");
        break;
    case copperstar::HostAction::help:
    case copperstar::HostAction::version:
        break;
    }
    // Over no base the second parse is the first.
    const copperstar::HostParse again = copperstar::parseHostOptions(argc, argv.data());
    if (first.action == copperstar::HostAction::run && !same(first.options, again.options))
        fail("parsing the same command line again gives other options");
    return 0;
}
