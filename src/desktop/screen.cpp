// The desktop host's screen: the mode, the colours and the video memory the program sets, what
// changed in them since the window last showed them, and the showing itself through the
// drawing path the display chose.
#include "desktop/desktop_machine.h"

#include <SDL.h>

#include "desktop/host_parts.h"
#include "picture/colour_expansion.h"

namespace copperstar {

void DesktopMachine::showMode(uint8_t mode) {
    screenState.videoMemory.fill(0); // the mode set clears the screen
    screenState.changedRows.fill({});
    screenState.fullRedraw = true;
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
    if (!pacingState.vsyncProbed && mode == videoModeGraphics)
        probeVsync();
    showScreen();
}

void DesktopMachine::showPalette() {
    // The DAC keeps six bits of each.
    buildColourLookup(displayPalette().data(), screenState.colours.data());
    screenState.coloursChanged = true;
}

void DesktopMachine::showFrame(const uint8_t* frame) {
    takeFrame(frame, screenState.videoMemory.data(), screenState.changedRows.data());
    frameShown();
    if (videoMode() != videoModeGraphics)
        return;
    noteFramePresented();
    if (displayState.shown && !displayState.minimized) {
        const int64_t start = steadyClockNs();
        showScreen();
        frameShowingTook(start);
    }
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

// The window is drawn whole at the next showing (shown, exposed, resized, placed).
void DesktopMachine::redrawWhole() {
    screenState.fullRedraw = true;
}

// A drawing path has shown every change: none is left.
void DesktopMachine::screenDrawn() {
    screenState.changedRows.fill({});
    screenState.fullRedraw = false;
    screenState.coloursChanged = false;
}

} // namespace copperstar
