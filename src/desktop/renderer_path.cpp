// The desktop host's renderer path: the frame through SDL's renderer, on graphics hardware.
#include "desktop/desktop_machine.h"

#include <SDL.h>

#include <algorithm>

#include "desktop/host_parts.h"
#include "picture/colour_expansion.h"

namespace copperstar {

// The frame through the colour table into the streamed texture, a nearest prescale by a whole
// factor into a render target at least as large as the window's 4:3 rectangle, then a linear
// fit into that rectangle: crisp pixels of even size at any window size (the sharp scaling;
// integer and nearest draw the texture nearest into their rectangle).
void DesktopMachine::drawScreen() {
    if (rendererState.screenTexture == nullptr)
        return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(rendererState.screenTexture, nullptr, &pixels, &pitch) == 0) {
        const bool graphics = videoMode() == videoModeGraphics;
        for (int y = 0; y < 200; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            if (graphics)
                expandFrame(screen.videoMemory.data() + y * 320, screen.colours.data(), row, 320);
            else
                std::fill(row, row + 320, 0xFF000000u);
        }
        SDL_UnlockTexture(rendererState.screenTexture);
    }

    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(displayState.renderer, &outputWidth, &outputHeight);
    const SDL_Rect content = pictureRect(outputWidth, outputHeight, options);
    if (options.scaling == Scaling::nearest && displayState.maxPrescaleFactor > 0 &&
        drawNearest(content))
        return;
    if (options.scaling != Scaling::sharp) {
        // integer (and nearest without render targets): the streamed texture straight into
        // its rectangle, nearest; whole-number factors are exact.
        SDL_SetRenderTarget(displayState.renderer, nullptr);
        SDL_SetRenderDrawColor(displayState.renderer, 0, 0, 0, 255);
        SDL_RenderClear(displayState.renderer);
        SDL_RenderCopy(displayState.renderer, rendererState.screenTexture, nullptr, &content);
        return;
    }

    int factor = std::max((content.w + 319) / 320, (content.h + 199) / 200);
    factor = std::clamp(factor, 1, std::max(displayState.maxPrescaleFactor, 1));
    if (displayState.maxPrescaleFactor > 0 && factor != rendererState.prescaleFactor) {
        if (rendererState.prescaledTexture != nullptr)
            SDL_DestroyTexture(rendererState.prescaledTexture);
        rendererState.prescaledTexture =
            SDL_CreateTexture(displayState.renderer, SDL_PIXELFORMAT_ARGB8888,
                              SDL_TEXTUREACCESS_TARGET, 320 * factor, 200 * factor);
        if (rendererState.prescaledTexture != nullptr)
            SDL_SetTextureScaleMode(rendererState.prescaledTexture, SDL_ScaleModeLinear);
        rendererState.prescaleFactor = factor;
    }

    SDL_Texture* fitted = rendererState.screenTexture;
    if (rendererState.prescaledTexture != nullptr &&
        SDL_SetRenderTarget(displayState.renderer, rendererState.prescaledTexture) == 0) {
        SDL_RenderCopy(displayState.renderer, rendererState.screenTexture, nullptr, nullptr);
        fitted = rendererState.prescaledTexture;
    }
    SDL_SetRenderTarget(displayState.renderer, nullptr);
    SDL_SetRenderDrawColor(displayState.renderer, 0, 0, 0, 255);
    SDL_RenderClear(displayState.renderer);
    SDL_RenderCopy(displayState.renderer, fitted, nullptr, &content);
}

// Nearest, exactly: every output pixel the source pixel under its centre. A renderer's own
// stretch rounds its steps (the software renderer) or samples at the edge of two texels (OpenGL
// at most sizes), showing the neighbour instead. Drawn in two passes of strips whose ends are
// whole output pixels: each source column widened to its output columns into a target as wide
// as the picture, then each of its rows to its output rows. A strip one texel across, stretched
// to whole pixels, and a strip copied one to one are exact in every renderer. false where the
// target cannot be made (the caller then draws as before).
bool DesktopMachine::drawNearest(const SDL_Rect& content) {
    if (content.w <= 0 || content.h <= 0)
        return false;
    if (rendererState.nearestTexture == nullptr || rendererState.nearestTextureWidth != content.w) {
        if (rendererState.nearestTexture != nullptr)
            SDL_DestroyTexture(rendererState.nearestTexture);
        rendererState.nearestTexture =
            SDL_CreateTexture(displayState.renderer, SDL_PIXELFORMAT_ARGB8888,
                              SDL_TEXTUREACCESS_TARGET, content.w, 200);
        rendererState.nearestTextureWidth = rendererState.nearestTexture != nullptr ? content.w : 0;
        if (rendererState.nearestTexture == nullptr)
            return false;
        SDL_SetTextureScaleMode(rendererState.nearestTexture, SDL_ScaleModeNearest);
    }
    if (SDL_SetRenderTarget(displayState.renderer, rendererState.nearestTexture) != 0)
        return false;
    for (int s = 0; s < 320; ++s) {
        const int x0 = nearestStart(s, 320, content.w);
        const int x1 = nearestStart(s + 1, 320, content.w);
        if (x1 <= x0)
            continue;
        const SDL_Rect from{s, 0, 1, 200};
        const SDL_Rect to{x0, 0, x1 - x0, 200};
        SDL_RenderCopy(displayState.renderer, rendererState.screenTexture, &from, &to);
    }
    SDL_SetRenderTarget(displayState.renderer, nullptr);
    SDL_SetRenderDrawColor(displayState.renderer, 0, 0, 0, 255);
    SDL_RenderClear(displayState.renderer);
    for (int s = 0; s < 200; ++s) {
        const int y0 = nearestStart(s, 200, content.h);
        const int y1 = nearestStart(s + 1, 200, content.h);
        if (y1 <= y0)
            continue;
        const SDL_Rect from{0, s, content.w, 1};
        const SDL_Rect to{content.x, content.y + y0, content.w, y1 - y0};
        SDL_RenderCopy(displayState.renderer, rendererState.nearestTexture, &from, &to);
    }
    return true;
}

bool DesktopMachine::createTextures() {
    rendererState.screenTexture = SDL_CreateTexture(displayState.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                    SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (rendererState.screenTexture == nullptr)
        return false;
    SDL_SetTextureScaleMode(rendererState.screenTexture, SDL_ScaleModeNearest);
    rendererState.prescaleFactor = 0;
    return true;
}

void DesktopMachine::destroyTextures() {
    if (rendererState.nearestTexture != nullptr)
        SDL_DestroyTexture(rendererState.nearestTexture);
    if (rendererState.prescaledTexture != nullptr)
        SDL_DestroyTexture(rendererState.prescaledTexture);
    if (rendererState.screenTexture != nullptr)
        SDL_DestroyTexture(rendererState.screenTexture);
    forgetTextures();
}

// The textures let go of without a call on the display (one that is lost).
void DesktopMachine::forgetTextures() {
    rendererState = {};
}

} // namespace copperstar
