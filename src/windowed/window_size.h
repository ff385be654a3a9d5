// The size a windowed host's window opens at, from the options and the room the display offers.
// Nothing here touches SDL.
#pragma once

#include <string>

#include "picture/screen_scaler.h" // the picture's place in a window: pictureArea
#include "windowed/options.h"

namespace copperstar {

// The automatic window is at most this many times the picture's unit: 960x720.
constexpr int automaticScaleMax = 3;

struct WindowSize {
    int width = 0;
    int height = 0;
    bool clamped = false; // what --window or --scale asked for did not fit: made smaller
};

// The picture's unit: 320x240, the 4:3 shape of the screen, or 320x200 with square pixels.
int unitWidth(const HostOptions& options);
int unitHeight(const HostOptions& options);

// The first window for a display with room for roomWidth x roomHeight (its usable area less the
// window's decorations; 0 or less: not known, no limit).
// - Automatic: the largest whole multiple of the unit that fits, at most automaticScaleMax
//   times, at least once.
// - --scale K: K times the unit; where that does not fit, the largest multiple that does (at
//   least once), clamped.
// - --window WxH: as asked; where that does not fit, made smaller in the same shape until it
//   does (never below one unit), clamped.
// The sizes asked for are in pixels of a display at 96 dots per inch: on one of dpi dots per
// inch (a system that scales its desktop) the automatic maximum and --scale K are that many
// times dpi / 96 (rounded down, so still whole multiples, at least once), a --window's sides
// dpi / 96 times as long.
WindowSize firstWindowSize(const HostOptions& options, int roomWidth, int roomHeight, int dpi = 96);

// The line a host prints when the window asked for was clamped: what was asked, the room the
// display had, what it opens at (and, for a --window so long and thin that its shape at the
// display's width or height would be below 320x200, that its smallest side was kept instead).
std::string clampedWindowNote(const HostOptions& options, WindowSize size, int roomWidth,
                              int roomHeight);

// Where a window `size` pixels long on one axis starts in the display's usable area (areaSize
// pixels from areaStart): centred where it fits, otherwise at the area's start, so that its
// top and left edge (the title bar) stay on the display.
int windowOrigin(int size, int areaStart, int areaSize);

// A display as its system tells it: its usable area (less the panels and task bars, in the
// system's desktop coordinates; 0x0: not known) and what a window's frame and title bar take
// on it, where the system can tell that before the window opens (0 otherwise).
struct DisplayArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int decorationWidth = 0;
    int decorationHeight = 0;
    int dpi = 96; // the display's scale, where the system scales its desktop (96: 100 %)
};

struct FirstWindow {
    int display = 0;   // the index in the list of the display it opens on
    DisplayArea area;  // that display (all 0 where the list is empty)
    WindowSize size;   // the window's inside, for the room the area leaves within its decorations
    int x = 0;         // the window's outer top-left corner, decorations included: centred in
    int y = 0;         // the area where it fits (windowOrigin)
    std::string notes; // the lines to say on standard error: a --display beyond the displays
                       // found, a size that was made smaller (clampedWindowNote)
};

// The first window: on the display --display names (1 the first of the list), by default and
// where there is no such display on the display `fallback` (the system's primary one), at
// firstWindowSize for the room that display leaves.
FirstWindow planFirstWindow(const HostOptions& options, const DisplayArea* displays, int count,
                            int fallback);

} // namespace copperstar
