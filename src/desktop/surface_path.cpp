// The desktop host's surface path: the machine's own scaler into the window's surface, without
// graphics hardware.
#include "desktop/desktop_machine.h"

#include <SDL.h>

namespace copperstar {

// The surface path: only the window rows and columns that show changed pixels are scaled
// and sent to the display (windowed/software_screen.h).
void DesktopMachine::drawSurface() {
    SDL_Surface* s = SDL_GetWindowSurface(displayState.window);
    if (s == nullptr)
        return;
    if (s != surfaceState.surface || s->w != surfaceState.width || s->h != surfaceState.height) {
        surfaceState.surface = s;
        surfaceState.width = s->w;
        surfaceState.height = s->h;
        redrawWhole();
    }
    if (screen.coloursChanged) {
        for (std::size_t i = 0; i < 256; ++i) {
            const uint32_t c = screen.colours[i];
            surfaceState.colours[i] =
                SDL_MapRGB(s->format, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        }
        redrawWhole();
    }
    const bool graphics = videoMode() == videoModeGraphics;
    if (!screen.fullRedraw && !graphics)
        return;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return;
    const SoftwareCanvas canvas{static_cast<uint32_t*>(s->pixels), s->w, s->h, s->pitch / 4,
                                SDL_MapRGB(s->format, 0, 0, 0)};
    const SoftwareDrawn drawn = drawSoftwareScreen(surfaceState.drawer, canvas, screen,
                                                   surfaceState.colours.data(), graphics, options);
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    screen.coloursChanged = false;
    SDL_Rect updateRects[std::tuple_size_v<decltype(surfaceState.drawer.bands)>];
    int rects = 0;
    if (drawn.whole)
        updateRects[rects++] = {0, 0, s->w, s->h};
    for (int i = 0; i < drawn.bandCount; ++i) {
        const PixelRect& b = surfaceState.drawer.bands[std::size_t(i)];
        updateRects[rects++] = {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
    }
    if (rects > 0)
        SDL_UpdateWindowSurfaceRects(displayState.window, updateRects, rects);
}

} // namespace copperstar
