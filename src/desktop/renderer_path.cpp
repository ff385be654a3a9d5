// The desktop host's renderer path: the frame through SDL's renderer, on graphics hardware.
#include "desktop/host_machine.h"

#include <SDL.h>

#include <algorithm>

#include "desktop/host_parts.h"
#include "platform/colour_expansion.h"

namespace copperstar {

// The frame through the colour table into the streamed texture, a nearest prescale by a whole
// factor into a render target at least as large as the window's 4:3 rectangle, then a linear
// fit into that rectangle: crisp pixels of even size at any window size (the sharp scaling;
// integer and nearest draw the texture nearest into their rectangle).
void HostMachine::drawScreen() {
    if (screenTexture == nullptr)
        return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(screenTexture, nullptr, &pixels, &pitch) == 0) {
        const bool graphics = videoMode() == videoModeGraphics;
        for (int y = 0; y < 200; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            if (graphics)
                expandFrame(videoMemory.data() + y * 320, colours.data(), row, 320);
            else
                std::fill(row, row + 320, 0xFF000000u);
        }
        SDL_UnlockTexture(screenTexture);
    }

    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
    const SDL_Rect content = pictureRect(outputWidth, outputHeight, options);
    if (options.scaling != Scaling::sharp) {
        // integer and nearest: the streamed texture straight into its rectangle, nearest.
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, screenTexture, nullptr, &content);
        return;
    }

    int factor = std::max((content.w + 319) / 320, (content.h + 199) / 200);
    factor = std::clamp(factor, 1, std::max(maxPrescaleFactor, 1));
    if (maxPrescaleFactor > 0 && factor != prescaleFactor) {
        if (prescaledTexture != nullptr)
            SDL_DestroyTexture(prescaledTexture);
        prescaledTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_TARGET, 320 * factor, 200 * factor);
        if (prescaledTexture != nullptr)
            SDL_SetTextureScaleMode(prescaledTexture, SDL_ScaleModeLinear);
        prescaleFactor = factor;
    }

    SDL_Texture* fitted = screenTexture;
    if (prescaledTexture != nullptr && SDL_SetRenderTarget(renderer, prescaledTexture) == 0) {
        SDL_RenderCopy(renderer, screenTexture, nullptr, nullptr);
        fitted = prescaledTexture;
    }
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, fitted, nullptr, &content);
}

} // namespace copperstar
