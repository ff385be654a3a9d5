// The desktop host's surface path: the machine's own scaler into the window's surface, without
// graphics hardware.
#include "desktop/desktop_machine.h"

#include <SDL.h>

#include <tuple>

#include "desktop/host_parts.h"

namespace copperstar {

// The surface path: only the window rows and columns that show changed pixels are scaled
// and sent to the display; an unchanged frame costs nothing here.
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
    if (screenState.coloursChanged) {
        for (std::size_t i = 0; i < 256; ++i) {
            const uint32_t c = screenState.colours[i];
            surfaceState.colours[i] =
                SDL_MapRGB(s->format, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        }
        redrawWhole();
    }
    const bool graphics = videoMode() == videoModeGraphics;
    if (!screenState.fullRedraw && !graphics)
        return;
    const SDL_Rect content = pictureRect(s->w, s->h, options);
    setScalerSize(surfaceState.scaler, content.w, content.h, options.scaling == Scaling::sharp);

    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return;
    const int pitch = s->pitch / 4;
    uint32_t* out =
        static_cast<uint32_t*>(s->pixels) + std::ptrdiff_t(content.y) * pitch + content.x;
    SDL_Rect updateRects[std::tuple_size_v<decltype(surfaceState.bands)>];
    int rects = 0;
    if (screenState.fullRedraw) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        if (graphics && content.w > 0 && content.h > 0)
            scaleFrame(surfaceState.scaler, screenState.videoMemory.data(),
                       surfaceState.colours.data(), {0, 0, content.w, content.h}, out, pitch);
        updateRects[0] = {0, 0, s->w, s->h};
        rects = 1;
    } else if (content.w > 0 && content.h > 0) {
        const int n =
            scaleChangedRows(surfaceState.scaler, screenState.videoMemory.data(),
                             surfaceState.colours.data(), screenState.changedRows.data(), out,
                             pitch, surfaceState.bands.data(), int(surfaceState.bands.size()));
        for (int i = 0; i < n; ++i) {
            const PixelRect& b = surfaceState.bands[std::size_t(i)];
            updateRects[i] = {content.x + b.x0, content.y + b.y0, b.x1 - b.x0, b.y1 - b.y0};
        }
        rects = n;
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    screenDrawn();
    if (rects > 0)
        SDL_UpdateWindowSurfaceRects(displayState.window, updateRects, rects);
}

} // namespace copperstar
