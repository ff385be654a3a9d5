// What the desktop host's parts share with each other, and nothing else sees.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "native/options.h"

namespace copperstar {

// pacing.cpp: the steady clock of every deadline, CLOCK_MONOTONIC, which the sleeps wait on too.
int64_t steadyClockNs();
// report.cpp: CLOCK_BOOTTIME, the clock of the process start time.
int64_t bootClockNs();
// True once SIGINT has come: where that was a terminal's Ctrl+C, the terminal has echoed ^C.
bool interruptedByTerminal();
// display.cpp: the largest 4:3 rectangle (16:10 with square pixels: 320x200 unstretched)
// centred in the output; the rest stays black.
SDL_Rect letterbox(int outputWidth, int outputHeight, bool squarePixels);
// Where the picture goes in the output for the options' scaling: the letterbox for sharp and
// nearest; for integer, 320·n x 200·m centred (the letterbox in an output below 320x200).
SDL_Rect pictureRect(int outputWidth, int outputHeight, const NativeOptions& options);

} // namespace copperstar
