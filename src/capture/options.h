// copperstar-capture's command line: the commands, their options (tables of the windowed hosts'
// kind, windowed/options.h), the formats that output names ask for, and the texts of --help. No
// file is touched here, so the fuzz target can run it on any arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace copperstar::capture {

constexpr int statusUsage = 2;
constexpr int statusFailed = 1;

enum class Command { none, frame, movie, assets };

// What a movie is written as: by the output's extension, or by --format.
enum class MovieFormat : uint8_t { gif, raw, mp4, mov, mkv, webm, nut, webp, apng };

// How the intro's picture is fitted into a video's frame (the desktop program's modes).
enum class VideoScaling : uint8_t {
    automatic, // the format's default
    sharp,     // whole source pixels with at most one blended line or column between them
    integer,   // whole-number factors only (even ones for 4:2:0), centred with black bars
    nearest,   // every output pixel one source pixel's colour, without blending
};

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
    // Videos and animations (movie only).
    MovieFormat format = MovieFormat::gif;
    bool hasFormat = false; // --format was given
    bool lossless = false;  // --lossless
    int videoWidth = 0;     // --size: 0 for the format's default
    int videoHeight = 0;
    VideoScaling scaling = VideoScaling::automatic;
    uint32_t fps = 0;    // --fps: 0 for one frame per tick (or step)
    bool forWeb = false; // --for web: the settings that video sites and phones ask for
};

// What the command line asks for. Exactly one of: text to print on standard output (--help,
// --version), a problem (a usage error, status 2), or a command to run with its options.
struct CommandLine {
    Command command = Command::none;
    Options options;
    std::string text;            // for standard output
    std::string problem;         // the message, without the program's name
    const char* usage = nullptr; // what to print after the problem: the usage and a pointer to
                                 // --help
};

// argv[0] is the program's name. Uses getopt_long's global state.
CommandLine parseCommandLine(int argc, char** argv);

// The name --format takes for a format ("png" for APNG).
const char* movieFormatName(MovieFormat format);

// Text as messages show it: control characters and the like escaped (without the quotes that
// quotedText of windowed/quoting.h puts round it, for the messages' own quoting).
std::string quoted(std::string_view text);

// The step a movie uses: the one asked for, or the format's default (2 for a GIF, 1 for the
// others).
inline uint32_t movieStep(const Options& options) {
    return options.step != 0 ? options.step : options.format == MovieFormat::gif ? 2 : 1;
}

// Whether the movie is written through the video encoders (video_output.h).
inline bool isVideoFormat(MovieFormat format) {
    return format != MovieFormat::gif && format != MovieFormat::raw;
}

} // namespace copperstar::capture
