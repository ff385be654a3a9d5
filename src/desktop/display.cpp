// The desktop host's display: choosing and opening the window and its drawing path, the mode,
// the colours and the frame.
#include "desktop/host_machine.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/host_parts.h"
#include "desktop/window_icon.h"
#include "native/window_size.h"
#include "platform/colour_expansion.h"

namespace copperstar {

namespace {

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

// The largest 4:3 (or 16:10) rectangle centred in the output; the rest stays black.
SDL_Rect letterbox(int outputWidth, int outputHeight, bool squarePixels) {
    const int across = squarePixels ? 16 : 4;
    const int down = squarePixels ? 10 : 3;
    SDL_Rect r{};
    if (outputWidth * down >= outputHeight * across) {
        r.h = outputHeight;
        r.w = outputHeight * across / down;
    } else {
        r.w = outputWidth;
        r.h = outputWidth * down / across;
    }
    r.x = (outputWidth - r.w) / 2;
    r.y = (outputHeight - r.h) / 2;
    return r;
}

SDL_Rect pictureRect(int outputWidth, int outputHeight, const NativeOptions& options) {
    if (options.scaling != Scaling::integer || outputWidth < 320 || outputHeight < 200)
        return letterbox(outputWidth, outputHeight, options.squarePixels);
    const IntegerFactors k = integerFactors(outputWidth, outputHeight, options.squarePixels);
    SDL_Rect r{0, 0, 320 * k.across, 200 * k.down};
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
    planWindow();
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
    limitWindowSize();
    watchDisplay();
    return true;
}

// The first window: the largest whole multiple of 320x240 (of 320x200 with square pixels) that
// the usable area of the display it opens on (the first, or the one --display names) has room
// for, at most 960x720, or what --scale or --window ask for, made smaller where it does not
// fit, as one line on standard error says.
void HostMachine::planWindow() {
    const int displays = SDL_GetNumVideoDisplays();
    displayIndex = options.display > 0 ? options.display - 1 : 0;
    if (displays > 0 && displayIndex >= displays) {
        std::fprintf(stderr,
                     "copperstar: there is no display %d (%d found): the window opens on the "
                     "first\n",
                     options.display, displays);
        displayIndex = 0;
    }
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(displayIndex, &usable) != 0)
        usable = {};
    usableArea = usable;
    const WindowSize size = firstWindowSize(options, usable.w, usable.h);
    firstWidth = size.width;
    firstHeight = size.height;
    if (size.clamped) {
        const bool scaled = options.scale > 0;
        const int askedWidth = scaled ? options.scale * unitWidth(options) : options.windowWidth;
        const int askedHeight = scaled ? options.scale * unitHeight(options) : options.windowHeight;
        // A --window so long and thin that its shape at the display's width (or height) would
        // be below 320x200 keeps that smallest side instead.
        const bool shapeKept = scaled ||
                               int64_t(size.width) * askedHeight / askedWidth == size.height ||
                               int64_t(size.height) * askedWidth / askedHeight == size.width;
        std::fprintf(stderr,
                     "copperstar: a window of %dx%d does not fit the display (%dx%d free): "
                     "it opens at %dx%d%s\n",
                     askedWidth, askedHeight, usable.w, usable.h, size.width, size.height,
                     shapeKept ? "" : ", as near its shape as 320x200 at least allows");
    }
}

// Once the window is shown its decorations are known: where the window and its title bar and
// frame do not fit the usable area, the window takes the next size that does.
void HostMachine::fitWindowToDecorations() {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    SDL_Rect usable{};
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    if (fullscreen || SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 ||
        top + left + bottom + right == 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0)
        return;
    const WindowSize size =
        firstWindowSize(options, usable.w - left - right, usable.h - top - bottom);
    if (size.width >= firstWidth && size.height >= firstHeight)
        return;
    firstWidth = size.width;
    firstHeight = size.height;
    SDL_SetWindowSize(window, firstWidth, firstHeight);
    SDL_SetWindowPosition(window,
                          windowOrigin(firstWidth + left + right, usable.x, usable.w) + left,
                          windowOrigin(firstHeight + top + bottom, usable.y, usable.h) + top);
}

// No window larger than the display it is on, nor than the renderer's largest texture: a
// window manager keeps to the maximum size, and a resize that does not (no window manager, a
// program's request) is undone, the window drawing nothing until it fits again.
void HostMachine::limitWindowSize() {
    SDL_Rect bounds{};
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        maxWindowWidth = std::max(bounds.w, firstWidth);
        maxWindowHeight = std::max(bounds.h, firstHeight);
    }
    SDL_RendererInfo info{};
    if (renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0) {
        if (info.max_texture_width > 0)
            maxWindowWidth = std::min(maxWindowWidth, info.max_texture_width);
        if (info.max_texture_height > 0)
            maxWindowHeight = std::min(maxWindowHeight, info.max_texture_height);
    }
    SDL_SetWindowMaximumSize(window, maxWindowWidth, maxWindowHeight);
}

bool HostMachine::windowFits() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (width > maxWindowWidth || height > maxWindowHeight)
        return false;
    if (renderer != nullptr && SDL_GetRendererOutputSize(renderer, &width, &height) == 0)
        return width <= maxWindowWidth * 2 && height <= maxWindowHeight * 2; // high-DPI pixels
    return true;
}

void HostMachine::closeDisplay() {
    if (displayLost) {
        // Nothing more goes to a display that is gone or cannot be trusted: SDL's own clean-up
        // would make calls on it that the X library answers by ending the process. The
        // process ends soon and takes the connection with it.
        screenTexture = prescaledTexture = nullptr;
        renderer = nullptr;
        window = nullptr;
        return;
    }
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

// The window, hidden until the program sets mode 13h, at its first size (fullscreen where
// asked), with the ring as its icon.
bool HostMachine::createWindow() {
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    fullscreen = options.fullscreen;
    // Centred on its display; one larger than the display's usable area (a display smaller
    // than 320x240) starts at that area's top-left corner, with its title bar on the display.
    int x = int(SDL_WINDOWPOS_CENTERED_DISPLAY(displayIndex));
    int y = x;
    if (usableArea.w > 0 && firstWidth > usableArea.w)
        x = windowOrigin(firstWidth, usableArea.x, usableArea.w);
    if (usableArea.h > 0 && firstHeight > usableArea.h)
        y = windowOrigin(firstHeight, usableArea.y, usableArea.h);
    window = SDL_CreateWindow("copperstar", x, y, firstWidth, firstHeight, flags);
    if (window == nullptr)
        return false;
    SDL_SetWindowMinimumSize(window, windowMinWidth, std::min(firstHeight, unitHeight(options)));
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(windowIconPixels), windowIconSize, windowIconSize, 32,
        windowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    return true;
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
    if (mode != videoModeGraphics && (shown || displayLost)) {
        // The text mode ends the picture, as it did on the screen: the window goes before any
        // text is written, so that an output that blocks never leaves a frozen window behind.
        closeDisplay();
        shown = false;
        return;
    }
    if (displayLost)
        return;
    if (mode == videoModeGraphics && !shown) {
        SDL_ShowWindow(window);
        shown = true;
        lastPointerMotionNs = steadyClockNs();
        showPointer(); // hidden at once in fullscreen
        fitWindowToDecorations();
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
    if (displayLost || !windowFits())
        return; // a resize beyond what can be shown, being undone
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
