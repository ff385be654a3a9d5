// The desktop host's screen: the mode, the colours and the video memory the program sets, what
// changed in them since the window last showed them, and the showing itself through the
// drawing path the display chose.
#include "desktop/desktop_machine.h"

#include <SDL.h>

#include "desktop/host_parts.h"

namespace copperstar {

void DesktopMachine::showMode(uint8_t mode) {
    clearScreen();
    if (displayState.window == nullptr)
        return;
    if (mode != videoModeGraphics && (displayState.shown || watchState.lost)) {
        // The text mode ends the picture, as it did on the screen: the window goes before any
        // text is written, so that an output that blocks never leaves a frozen window behind.
        closeDisplay();
        return;
    }
    if (watchState.lost)
        return;
    if (mode == videoModeGraphics)
        showWindow();
    if (mode == videoModeGraphics)
        probeDisplayRetraceOnce();
    showScreen();
}

bool DesktopMachine::pictureVisible() {
    return displayState.shown && !displayState.minimized;
}

void DesktopMachine::showScreen() {
    if (watchState.lost || !windowFits())
        return; // a resize beyond what can be shown, being undone
    if (displayState.surfaceOnly) {
        drawSurface();
        return;
    }
    if (displayState.renderer == nullptr)
        return;
    drawScreen();
    SDL_RenderPresent(displayState.renderer);
    notePresent();
}

} // namespace copperstar
