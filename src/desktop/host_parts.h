// What the desktop host's parts share with each other, and nothing else sees.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "windowed/options.h"

namespace copperstar {

// pacing.cpp: the steady clock of every deadline, CLOCK_MONOTONIC, which the sleeps wait on too.
int64_t steadyClockNs();
// True once SIGINT has come: where that was a terminal's Ctrl+C, the terminal has echoed ^C.
bool interruptedByTerminal();
// True while a quit signal waits to be taken at a safe point: the start-up's own waits end.
bool quitSignalPending();
// display.cpp: where the picture goes in the output for the options' scaling (pictureArea).
SDL_Rect pictureRect(int outputWidth, int outputHeight, const HostOptions& options);

} // namespace copperstar
