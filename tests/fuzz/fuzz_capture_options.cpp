// copperstar-capture's command line with arbitrary arguments. Input layout: the arguments
// after the program's name, separated by NUL bytes (at most 24 of them).
//
// Checked for every input: the parse gives exactly one of a text for standard output, a
// problem or a command; a problem is one line that is safe on a terminal (no control
// character, no C1 control, no bidirectional formatting character, well-formed UTF-8); an
// accepted command has an output and every value in its range; a text for standard output has
// lines of at most 79 columns; a second parse of the same arguments gives the same outcome
// (nothing of getopt's state is left over). Then the escaping of message text on the whole
// input: its result is safe in the same way and reads back to the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/console_text.h"
#include "options.h"

namespace {

using namespace copperstar;

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: [%s]\n", what, text.c_str());
    std::abort();
}

// Whether text could be shown on a terminal as it is.
bool safeOnATerminal(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = uint8_t(text[i]);
        if (byte < 0x20 || byte == 0x7f)
            return false;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
        if (length == 0 || byte > 0xf4 || i + length > text.size())
            return false;
        uint32_t point = byte & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = uint8_t(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3f);
        }
        static const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < lowest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff) ||
            (point >= 0x80 && point <= 0x9f) || point == 0x061c || point == 0x200e ||
            point == 0x200f || (point >= 0x202a && point <= 0x202e) ||
            (point >= 0x2066 && point <= 0x2069))
            return false;
        i += length;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The text an escaped text stands for; false when it is not a well-formed escaping.
bool unescape(const std::string& shown, std::string& text) {
    static const char simple[] = "a\ab\bt\tn\nv\vf\fr\r\\\\";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\\') {
            text += shown[i];
            continue;
        }
        if (++i >= shown.size())
            return false;
        const char kind = shown[i];
        bool known = false;
        for (const char* s = simple; *s != '\0'; s += 2)
            if (*s == kind) {
                text += s[1];
                known = true;
            }
        if (known)
            continue;
        const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 0;
        if (digits == 0 || i + digits >= shown.size())
            return false;
        uint32_t value = 0;
        for (std::size_t k = 1; k <= digits; ++k) {
            if (hexValue(shown[i + k]) < 0)
                return false;
            value = value * 16 + uint32_t(hexValue(shown[i + k]));
        }
        i += digits;
        if (kind == 'x') {
            text += char(value);
        } else if (value < 0x800) {
            text += char(0xc0 | (value >> 6));
            text += char(0x80 | (value & 0x3f));
        } else {
            text += char(0xe0 | (value >> 12));
            text += char(0x80 | ((value >> 6) & 0x3f));
            text += char(0x80 | (value & 0x3f));
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"copperstar-capture"};
    std::string current;
    for (std::size_t i = 0; i < size && arguments.size() < 25; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    if (arguments.size() < 25)
        arguments.push_back(current);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // getopt_long may reorder argv: each parse has its own copy.
    std::vector<std::string> again = arguments;
    const capture::CommandLine line = capture::parseCommandLine(int(argv.size() - 1), argv.data());
    const int outcomes = int(!line.text.empty()) + int(!line.problem.empty()) +
                         int(line.command != capture::Command::none);
    if (outcomes != 1)
        fail("not exactly one outcome", line.problem + line.text);
    if (!line.problem.empty() && (!safeOnATerminal(line.problem) || line.usage == nullptr))
        fail("a problem unsafe on a terminal", line.problem);
    if (line.command != capture::Command::none) {
        const capture::Options& o = line.options;
        if (!o.hasOutput || o.output.empty() || o.scale < 1 || o.scale > 8 || o.step > 512 ||
            o.tick >= 512 || o.from >= 512 || o.ticks < 1 ||
            (line.command == capture::Command::frame && !o.hasTick) ||
            (o.fps != 0 && o.fps != 50 && o.fps != 60) ||
            (o.videoWidth != 0 && (o.videoWidth < 320 || o.videoWidth > 7680)) ||
            (o.videoHeight != 0 && (o.videoHeight < 200 || o.videoHeight > 4320)) ||
            (o.videoWidth == 0) != (o.videoHeight == 0))
            fail("an accepted command out of range", o.output);
    }
    for (std::size_t from = 0; from < line.text.size();) {
        const std::size_t end = std::min(line.text.find('\n', from), line.text.size());
        if (end - from > 79)
            fail("a help line longer than 79 columns", line.text.substr(from, end - from));
        from = end + 1;
    }
    std::vector<char*> argvAgain;
    for (std::string& argument : again)
        argvAgain.push_back(argument.data());
    argvAgain.push_back(nullptr);
    const capture::CommandLine second =
        capture::parseCommandLine(int(argvAgain.size() - 1), argvAgain.data());
    if (second.problem != line.problem || second.text != line.text ||
        second.command != line.command || second.options.output != line.options.output)
        fail("a second parse differs", second.problem + second.text);

    const std::string whole(reinterpret_cast<const char*>(data), size);
    const std::string shown = escapeForTerminal(whole);
    if (!safeOnATerminal(shown))
        fail("escaped text unsafe on a terminal", shown);
    std::string back;
    if (!unescape(shown, back) || back != whole)
        fail("escaped text does not read back", shown);
    return 0;
}
