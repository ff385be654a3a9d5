// copperstar-capture's command line: the commands, their options (getopt_long), the formats
// that output names ask for, and the texts of --help. No file is touched here, so the fuzz
// target can run it on any arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace copperstar::capture {

constexpr int statusUsage = 2;
constexpr int statusFailed = 1;

enum class Command { none, frame, movie, assets };

struct Options {
    bool help = false;
    std::string output;
    bool hasOutput = false;
    bool hasTick = false;
    uint32_t tick = 0; // mod 512
    uint32_t from = 0; // mod 512
    uint32_t ticks = 512;
    uint32_t step = 0; // 0: the format's default (2 for a GIF, 1 for raw frames)
    uint32_t scale = 1;
    bool aspect = false;
    bool raw = false;
};

// What the command line asks for. Exactly one of: text to print on standard output (--help,
// --version), a problem (a usage error, status 2), or a command to run with its options.
struct CommandLine {
    Command command = Command::none;
    Options options;
    std::string text;            // for standard output
    std::string problem;         // the message, without the program's name
    const char* usage = nullptr; // the usage line to print after the problem
};

// argv[0] is the program's name. Uses getopt_long's global state.
CommandLine parseCommandLine(int argc, char** argv);

// Text as messages show it: control characters and the like escaped.
std::string quoted(std::string_view text);

// The step a movie uses: the one asked for, or the format's default.
inline uint32_t movieStep(const Options& options) {
    return options.step != 0 ? options.step : options.raw ? 1 : 2;
}

} // namespace copperstar::capture
