// The screen saver's window on X: the window another program made (XScreenSaver's, or a preview's)
// or the screen's root window, looked up before the host opens, and watched once SDL draws in it.
#pragma once

#include <string>

#include "saver/saver_options.h"

namespace copperstar {

struct ForeignWindowCheck {
    bool displayOpened = false; // false: no display (the host's own opening then says why)
    unsigned long window = 0;   // the window to draw in (the root's id for Kind::root)
    std::string error;          // the id names no window: one line, without the program's name
};

// Asks the X server named by DISPLAY, on a connection of its own, for the target's window.
ForeignWindowCheck checkForeignWindow(const SaverTarget& target);

// On the connection display (SDL's, an X Display*): the window's changes of size, its
// exposures and its destruction are sent to that connection too, beside what it asked for
// already. No input: the screen saver watches that itself.
void followForeignWindow(void* display, unsigned long window);

} // namespace copperstar
