// The desktop host's display: choosing and opening the window and its drawing path, the mode,
// the colours and the frame.
#include "desktop/host_machine.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/host_parts.h"
#include "platform/colour_expansion.h"

namespace copperstar {

namespace {

constexpr int windowWidth = 960; // 320 columns at 3 and 200 rows at 3.6: the 4:3 display
constexpr int windowHeight = 720;

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Starts SDL's video on a real display: SDL's own choice where SDL_VIDEODRIVER names one,
// otherwise X11 where DISPLAY is set, Wayland where its socket can be found, then the console's
// KMS/DRM, but never an offscreen stand-in. false with the cause, as one line, in cause.
bool startVideo(std::string& cause) {
    if (isSet("SDL_VIDEODRIVER")) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        cause = std::string("cannot open a display: ") + SDL_GetError();
        return false;
    }
    const char* candidates[3];
    std::size_t n = 0;
    if (isSet("DISPLAY"))
        candidates[n++] = "x11";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (isSet("WAYLAND_DISPLAY") && (wayland[0] == '/' || isSet("XDG_RUNTIME_DIR")))
        candidates[n++] = "wayland";
    candidates[n++] = "KMSDRM";
    std::string errors;
    for (std::size_t i = 0; i < n; ++i) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, candidates[i]);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        errors += (i == 0 ? "" : "; ") + std::string(SDL_GetError());
    }
    cause = "cannot open a display (";
    cause += isSet("DISPLAY") ? std::string("DISPLAY=") + std::getenv("DISPLAY")
                              : std::string("DISPLAY is not set");
    cause += "): " + errors;
    return false;
}

// True on an X display that offers no direct rendering (no DRI3 or DRI2, no NVIDIA GLX), as a
// virtual or remote display: every renderer would draw on the processor there. Asked on a
// connection of its own through the X library that SDL has loaded anyway.
bool displayLacksDirectRendering() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0)
        return false;
    void* x11 = SDL_LoadObject("libX11.so.6");
    if (x11 == nullptr)
        return false;
    using OpenDisplay = void* (*)(const char*);
    using QueryExtension = int (*)(void*, const char*, int*, int*, int*);
    using CloseDisplay = int (*)(void*);
    auto openDisplay = reinterpret_cast<OpenDisplay>(SDL_LoadFunction(x11, "XOpenDisplay"));
    auto queryExtension =
        reinterpret_cast<QueryExtension>(SDL_LoadFunction(x11, "XQueryExtension"));
    auto closeDisplay = reinterpret_cast<CloseDisplay>(SDL_LoadFunction(x11, "XCloseDisplay"));
    bool lacks = false;
    if (openDisplay != nullptr && queryExtension != nullptr && closeDisplay != nullptr) {
        if (void* display = openDisplay(nullptr); display != nullptr) {
            lacks = true;
            for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
                int opcode = 0;
                int event = 0;
                int error = 0;
                if (queryExtension(display, name, &opcode, &event, &error) != 0)
                    lacks = false;
            }
            closeDisplay(display);
        }
    }
    SDL_UnloadObject(x11);
    return lacks;
}

} // namespace

// The largest 4:3 rectangle centred in the output; the rest stays black.
SDL_Rect letterbox(int outputWidth, int outputHeight) {
    SDL_Rect r{};
    if (outputWidth * 3 >= outputHeight * 4) {
        r.h = outputHeight;
        r.w = outputHeight * 4 / 3;
    } else {
        r.w = outputWidth;
        r.h = outputWidth * 3 / 4;
    }
    r.x = (outputWidth - r.w) / 2;
    r.y = (outputHeight - r.h) / 2;
    return r;
}

// Starts SDL's video, chooses the window and its drawing path and sizes the prescale. false
// with the cause in failureText.
bool HostMachine::openDisplay() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!startVideo(failureText)) {
        return false;
    }
    // An X display without direct rendering has no graphics hardware to offer: its window
    // surface is taken at once, without loading a renderer only to find that it draws on the
    // processor.
    if (!isSet("SDL_RENDER_DRIVER") && displayLacksDirectRendering()) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (createWindow() && takeWindowSurface()) {
            surfaceOnly = true;
        } else {
            if (window != nullptr)
                SDL_DestroyWindow(window);
            window = nullptr;
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
        }
    }
    if (!surfaceOnly) {
        if (!createWindow()) {
            failureText = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        renderer =
            SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (renderer == nullptr)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer != nullptr && useWindowSurface())
            switchToWindowSurface();
    }
    if (!surfaceOnly) {
        if (renderer == nullptr || !createTextures()) {
            failureText = std::string("cannot draw into the window: ") + SDL_GetError();
            return false;
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        const int maxWidth = info.max_texture_width > 0 ? info.max_texture_width : 4096;
        const int maxHeight = info.max_texture_height > 0 ? info.max_texture_height : 4096;
        maxPrescaleFactor = std::max(1, std::min(maxWidth / 320, maxHeight / 200));
        if (SDL_RenderTargetSupported(renderer) == SDL_FALSE)
            maxPrescaleFactor = 0; // no nearest prescale: the frame is fitted directly
    }
    return true;
}

void HostMachine::closeDisplay() {
    destroyTextures();
    if (renderer != nullptr)
        SDL_DestroyRenderer(renderer);
    if (window != nullptr)
        SDL_DestroyWindow(window);
    renderer = nullptr;
    window = nullptr;
    SDL_Quit();
}

// No graphics hardware: a renderer would run its pixel work through a general rasterizer on the
// processor; the machine's own scaler into the window's surface does it far more cheaply. A new
// window without the renderer's context takes the surface; where its pixels are not 32 bits of
// 8-bit channels, a renderer is used after all.
void HostMachine::switchToWindowSurface() {
    destroyTextures();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    renderer = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    surfaceOnly = createWindow() && takeWindowSurface();
    if (surfaceOnly)
        return;
    if (window != nullptr)
        SDL_DestroyWindow(window);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    if (createWindow())
        renderer = SDL_CreateRenderer(window, -1, 0);
}

// The window's surface, where its pixels are 32 bits of 8-bit channels.
bool HostMachine::takeWindowSurface() {
    SDL_Surface* probe = SDL_GetWindowSurface(window);
    return probe != nullptr && probe->format->BytesPerPixel == 4 && probe->format->Rloss == 0 &&
           probe->format->Gloss == 0 && probe->format->Bloss == 0;
}

bool HostMachine::createWindow() {
    window = SDL_CreateWindow("copperstar", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              windowWidth, windowHeight,
                              SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window != nullptr)
        SDL_SetWindowMinimumSize(window, 320, 240);
    return window != nullptr;
}

// True when the renderer draws on the processor (SDL's software renderer, or OpenGL through a
// software rasterizer such as a virtual display has) and no renderer was asked for by name.
bool HostMachine::useWindowSurface() {
    if (isSet("SDL_RENDER_DRIVER"))
        return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0)
        return true;
    if (std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned int glRenderer = 0x1F01;
    const char* name =
        getString != nullptr ? reinterpret_cast<const char*>(getString(glRenderer)) : nullptr;
    if (name == nullptr)
        return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (std::strstr(name, soft) != nullptr)
            return true;
    return false;
}

bool HostMachine::createTextures() {
    screenTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (screenTexture == nullptr)
        return false;
    SDL_SetTextureScaleMode(screenTexture, SDL_ScaleModeNearest);
    prescaleFactor = 0;
    return true;
}

void HostMachine::destroyTextures() {
    if (prescaledTexture != nullptr)
        SDL_DestroyTexture(prescaledTexture);
    if (screenTexture != nullptr)
        SDL_DestroyTexture(screenTexture);
    prescaledTexture = nullptr;
    screenTexture = nullptr;
    prescaleFactor = 0;
}

void HostMachine::showMode(uint8_t mode) {
    videoMemory.fill(0); // the mode set clears the screen
    changedRows.fill({});
    fullRedraw = true;
    if (window == nullptr)
        return;
    if (mode != videoModeGraphics && shown) {
        // The text mode ends the picture, as it did on the screen: the window goes before any
        // text is written, so that an output that blocks never leaves a frozen window behind.
        closeDisplay();
        shown = false;
        return;
    }
    if (mode == videoModeGraphics && !shown) {
        SDL_ShowWindow(window);
        shown = true;
    }
    if (!vsyncProbed && mode == videoModeGraphics)
        probeVsync();
    showScreen();
}

void HostMachine::showPalette() {
    buildColourLookup(displayPalette().data(), colours.data()); // the DAC keeps six bits of each
    coloursChanged = true;
}

void HostMachine::showFrame(const uint8_t* frame) {
    takeFrame(frame);
    shownTick = drawnTick;
    shownTickKnown = drawnTickKnown;
    if (videoMode() != videoModeGraphics)
        return;
    if (firstPresentBootNs < 0)
        firstPresentBootNs = bootClockNs();
    ++presentedFrames;
    if (shown && !minimized)
        showScreen();
}

// The frame into video memory, noting which columns of each row it changed.
void HostMachine::takeFrame(const uint8_t* frame) {
    for (int y = 0; y < 200; ++y) {
        const uint8_t* now = frame + y * 320;
        uint8_t* was = videoMemory.data() + y * 320;
        if (std::memcmp(now, was, 320) == 0)
            continue;
        ChangedRow& row = changedRows[std::size_t(y)];
        findChanges(now, was, row);
        for (int i = 0; i < row.count; ++i) {
            const RowSpan run = row.runs[std::size_t(i)];
            std::memcpy(was + run.x0, now + run.x0, std::size_t(run.x1 - run.x0));
        }
    }
}

void HostMachine::showScreen() {
    if (surfaceOnly) {
        drawSurface();
        return;
    }
    if (renderer == nullptr)
        return;
    drawScreen();
    SDL_RenderPresent(renderer);
    const int64_t now = steadyClockNs();
    if (vsyncReal) {
        // A display that stops waiting (a hidden window, a changed setting) must not make the
        // loop run free: after a run of presents far shorter than a refresh, the machine's own
        // retrace takes over.
        shortPresents = now - lastPresentNs < vsyncPeriodNs / 2 ? shortPresents + 1 : 0;
        if (shortPresents >= 8) {
            vsyncReal = false;
            SDL_RenderSetVSync(renderer, 0);
        }
    }
    lastPresentNs = now;
}

} // namespace copperstar
