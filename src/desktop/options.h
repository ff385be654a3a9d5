// The desktop program's command line: a plain record of what the user asked for, and its parse
// with the C library's getopt_long. Nothing here opens a window or touches SDL.
#pragma once

#include <string>
#include <string_view>

namespace copperstar {

// Sizes of --window and multiples of --scale the parse accepts.
constexpr int windowMinWidth = 320; // every pixel of the 320x200 picture keeps a window pixel
constexpr int windowMinHeight = 200;
constexpr int windowMaxSide = 16384; // beyond any display, well inside what X and renderers take
constexpr int scaleMin = 1;
constexpr int scaleMax = 8; // 2560x1920: the largest multiple that fits a 3840x2160 display

struct DesktopOptions {
    bool fullscreen = false;
    int windowWidth = 0; // 0: automatic (fitted to the display)
    int windowHeight = 0;
    int scale = 0; // 0: automatic; K: the window is 320K x 240K (320K x 200K with squarePixels)
    bool squarePixels = false; // no 4:3 correction: each picture pixel shown square
};

enum class DesktopAction { run, help, version, usageError };

struct DesktopParse {
    DesktopAction action = DesktopAction::run;
    DesktopOptions options;
    std::string error; // for usageError: one line, without the program name or a newline
};

// Parses argv[1..argc-1]. Options are taken in order; --help and --version answer at once,
// the first bad option or value ends the parse with its error. A repeated option keeps its last
// value; --window and --scale together are an error (two sizes for one window). Numbers are
// decimal digits only (leading zeros allowed, no sign). getopt_long may reorder argv.
DesktopParse parseDesktopOptions(int argc, char** argv);

// The text of --help and of --version, each ending in a newline.
std::string desktopHelpText();
std::string desktopVersionText();

} // namespace copperstar
