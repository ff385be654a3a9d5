// The desktop program's command line: a plain record of what the user asked for, and its parse
// with the C library's getopt_long. Nothing here opens a window or touches SDL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

struct DesktopOptions {
    bool fullscreen = false;
    int windowWidth = 0; // 0: automatic (fitted to the display)
    int windowHeight = 0;
    int scale = 0; // 0: automatic; K: the window is 320K x 240K (320K x 200K with squarePixels)
    bool squarePixels = false; // no 4:3 correction: each picture pixel shown square
    Scaling scaling = Scaling::sharp;
    int display = 0;             // 0: the first display; N: the Nth (1 is the first)
    std::string screenshotDir{}; // where F12 saves; empty: the current folder
};

enum class DesktopAction { run, help, version, usageError };

struct DesktopParse {
    DesktopAction action = DesktopAction::run;
    DesktopOptions options;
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
DesktopParse parseDesktopOptions(int argc, char** argv, const DesktopOptions& base = {});

// One setting by the name of its long option (without the dashes) and its value as text, as
// the configuration file gives it: "fullscreen" and "square-pixels" take yes/no (true/false,
// on/off, 1/0). The options are changed only when the value is good; otherwise the error, in
// the form "'VALUE': give ..." (or "unknown setting"), without the name.
std::optional<std::string> applySetting(std::string_view name, std::string_view value,
                                        DesktopOptions& options);

// The name of a scaling, as the options give it.
const char* scalingName(Scaling scaling);

// The text of --help and of --version, each ending in a newline.
std::string desktopHelpText();
std::string desktopVersionText();

} // namespace copperstar
