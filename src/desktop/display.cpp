// The desktop host's display: choosing and opening the window and its drawing path, the mode,
// the colours and the frame.
#include "desktop/desktop_machine.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/foreign_window.h"
#include "desktop/host_parts.h"
#include "desktop/window_icon.h"
#include "desktop/x_connection.h"
#include "picture/colour_expansion.h"
#include "windowed/window_size.h"

namespace copperstar {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// SDL's video on X11 (SDL_VIDEODRIVER or the hint names it). Where it fails, the X connection's
// own cause is added to SDL's error; where that cause passes (the display answers when asked
// again, a full queue of waiting connections), SDL is tried again, a few times, briefly.
bool startX11(std::string& error) {
    for (int attempt = 0;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        error = SDL_GetError();
        const XConnectionCause cause = whyNoXConnection(std::getenv("DISPLAY"));
        error += " (" + cause.text + ")";
        if (!cause.passing || attempt == 3 || quitSignalPending())
            return false;                 // a quit signal ends the start-up's waits
        SDL_Delay(Uint32(50 << attempt)); // 50, 100, 200 ms
    }
}

bool namesX11(const char* driver) {
    return driver != nullptr && SDL_strcasecmp(driver, "x11") == 0;
}

// Starts SDL's video on a real display: SDL's own choice where SDL_VIDEODRIVER names one,
// otherwise X11 where DISPLAY is set, Wayland where its socket can be found, then the console's
// KMS/DRM, but never an offscreen stand-in. false with the cause, as one line, in cause.
bool startVideo(std::string& cause) {
    if (isSet("SDL_VIDEODRIVER")) {
        std::string error;
        if (namesX11(std::getenv("SDL_VIDEODRIVER")) ? startX11(error)
                                                     : SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        cause = std::string("cannot open a display: ") + (error.empty() ? SDL_GetError() : error);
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
        std::string error;
        if (namesX11(candidates[i]) ? startX11(error) : SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
        errors += (i == 0 ? "" : "; ") + (error.empty() ? std::string(SDL_GetError()) : error);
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

SDL_Rect pictureRect(int outputWidth, int outputHeight, const HostOptions& options) {
    const PixelRect r = pictureArea(outputWidth, outputHeight, options.squarePixels,
                                    options.scaling == Scaling::integer);
    return {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
}

// Starts SDL's video, chooses the window and its drawing path and sizes the prescale. false
// with the cause in failureText.
bool DesktopMachine::openDisplay() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!startVideo(failureText)) {
        return false;
    }
    if (!foreignState.on)
        planWindow();
    // An X display without direct rendering has no graphics hardware to offer: its window
    // surface is taken at once, without loading a renderer only to find that it draws on the
    // processor.
    if (!isSet("SDL_RENDER_DRIVER") && displayLacksDirectRendering()) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (createWindow() && takeWindowSurface()) {
            displayState.surfaceOnly = true;
        } else {
            if (displayState.window != nullptr)
                SDL_DestroyWindow(displayState.window);
            displayState.window = nullptr;
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
        }
    }
    if (!displayState.surfaceOnly) {
        if (!createWindow()) {
            failureText = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        displayState.renderer = SDL_CreateRenderer(
            displayState.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (displayState.renderer == nullptr)
            displayState.renderer =
                SDL_CreateRenderer(displayState.window, -1, SDL_RENDERER_SOFTWARE);
        if (displayState.renderer != nullptr && useWindowSurface())
            switchToWindowSurface();
    }
    if (!displayState.surfaceOnly) {
        if (displayState.renderer == nullptr || !createTextures()) {
            failureText = std::string("cannot draw into the window: ") + SDL_GetError();
            return false;
        }
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(displayState.renderer, &info);
        const int maxWidth = info.max_texture_width > 0 ? info.max_texture_width : 4096;
        const int maxHeight = info.max_texture_height > 0 ? info.max_texture_height : 4096;
        displayState.maxPrescaleFactor = std::max(1, std::min(maxWidth / 320, maxHeight / 200));
        if (SDL_RenderTargetSupported(displayState.renderer) == SDL_FALSE)
            displayState.maxPrescaleFactor = 0; // no nearest prescale: the frame is fitted directly
    }
    limitWindowSize();
    watchDisplay();
    return true;
}

// The first window (planFirstWindow) on SDL's displays, the first by default: its decorations
// are known only once it is shown (fitWindowToDecorations).
void DesktopMachine::planWindow() {
    std::vector<DisplayArea> displays(std::size_t(std::max(SDL_GetNumVideoDisplays(), 0)));
    for (std::size_t i = 0; i < displays.size(); ++i) {
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(int(i), &usable) == 0)
            displays[i] = {usable.x, usable.y, usable.w, usable.h, 0, 0};
    }
    const FirstWindow first = planFirstWindow(options, displays.data(), int(displays.size()), 0);
    std::fputs(first.notes.c_str(), stderr);
    displayState.displayIndex = first.display;
    displayState.usableArea = {first.area.x, first.area.y, first.area.width, first.area.height};
    displayState.firstWidth = first.size.width;
    displayState.firstHeight = first.size.height;
}

// Once the window is shown its decorations are known: where the window and its title bar and
// frame do not fit the usable area, the window takes the next size that does.
void DesktopMachine::fitWindowToDecorations() {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    SDL_Rect usable{};
    const int display = std::max(SDL_GetWindowDisplayIndex(displayState.window), 0);
    if (placementState.fullscreen ||
        SDL_GetWindowBordersSize(displayState.window, &top, &left, &bottom, &right) != 0 ||
        top + left + bottom + right == 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0)
        return;
    const WindowSize size =
        firstWindowSize(options, usable.w - left - right, usable.h - top - bottom);
    if (size.width >= displayState.firstWidth && size.height >= displayState.firstHeight)
        return;
    displayState.firstWidth = size.width;
    displayState.firstHeight = size.height;
    SDL_SetWindowSize(displayState.window, displayState.firstWidth, displayState.firstHeight);
    SDL_SetWindowPosition(
        displayState.window,
        windowOrigin(displayState.firstWidth + left + right, usable.x, usable.w) + left,
        windowOrigin(displayState.firstHeight + top + bottom, usable.y, usable.h) + top);
}

// No window larger than the display it is on, nor than the renderer's largest texture: a
// window manager keeps to the maximum size, and a resize that does not (no window manager, a
// program's request) is undone, the window drawing nothing until it fits again.
void DesktopMachine::limitWindowSize() {
    SDL_Rect bounds{};
    const int display = std::max(SDL_GetWindowDisplayIndex(displayState.window), 0);
    if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        displayState.maxWindowWidth = std::max(bounds.w, displayState.firstWidth);
        displayState.maxWindowHeight = std::max(bounds.h, displayState.firstHeight);
    }
    SDL_RendererInfo info{};
    if (displayState.renderer != nullptr &&
        SDL_GetRendererInfo(displayState.renderer, &info) == 0) {
        if (info.max_texture_width > 0)
            displayState.maxWindowWidth =
                std::min(displayState.maxWindowWidth, info.max_texture_width);
        if (info.max_texture_height > 0)
            displayState.maxWindowHeight =
                std::min(displayState.maxWindowHeight, info.max_texture_height);
    }
    if (!foreignState.on) // another program's window keeps its own hints
        SDL_SetWindowMaximumSize(displayState.window, displayState.maxWindowWidth,
                                 displayState.maxWindowHeight);
}

bool DesktopMachine::windowFits() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(displayState.window, &width, &height);
    if (width > displayState.maxWindowWidth || height > displayState.maxWindowHeight)
        return false;
    if (displayState.renderer != nullptr &&
        SDL_GetRendererOutputSize(displayState.renderer, &width, &height) == 0)
        return width <= displayState.maxWindowWidth * 2 &&
               height <= displayState.maxWindowHeight * 2; // high-DPI pixels
    return true;
}

void DesktopMachine::closeDisplay() {
    if (watchState.lost) {
        // Nothing more goes to a display that is gone or cannot be trusted: SDL's own clean-up
        // would make calls on it that the X library answers by ending the process. The
        // process ends soon and takes the connection with it.
        forgetTextures();
        displayState.renderer = nullptr;
        displayState.window = nullptr;
        displayState.shown = false;
        return;
    }
    destroyTextures();
    if (displayState.renderer != nullptr)
        SDL_DestroyRenderer(displayState.renderer);
    if (displayState.window != nullptr)
        SDL_DestroyWindow(displayState.window);
    displayState.renderer = nullptr;
    displayState.window = nullptr;
    displayState.shown = false;
    SDL_Quit();
}

// No graphics hardware: a renderer would run its pixel work through a general rasterizer on the
// processor; the machine's own scaler into the window's surface does it far more cheaply. A new
// window without the renderer's context takes the surface; where its pixels are not 32 bits of
// 8-bit channels, a renderer is used after all.
void DesktopMachine::switchToWindowSurface() {
    destroyTextures();
    SDL_DestroyRenderer(displayState.renderer);
    SDL_DestroyWindow(displayState.window);
    displayState.renderer = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    displayState.surfaceOnly = createWindow() && takeWindowSurface();
    if (displayState.surfaceOnly)
        return;
    if (displayState.window != nullptr)
        SDL_DestroyWindow(displayState.window);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    if (createWindow())
        displayState.renderer = SDL_CreateRenderer(displayState.window, -1, 0);
}

// The window's surface, where its pixels are 32 bits of 8-bit channels.
bool DesktopMachine::takeWindowSurface() {
    SDL_Surface* probe = SDL_GetWindowSurface(displayState.window);
    return probe != nullptr && probe->format->BytesPerPixel == 4 && probe->format->Rloss == 0 &&
           probe->format->Gloss == 0 && probe->format->Bloss == 0;
}

// The window, hidden until the program sets mode 13h, at its first size (fullscreen where
// asked), with the ring as its icon.
bool DesktopMachine::createWindow() {
    if (foreignState.on)
        return createForeignWindow();
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    startPlacement();
    // Centred on its display; one larger than the display's usable area (a display smaller
    // than 320x240) starts at that area's top-left corner, with its title bar on the display.
    int x = int(SDL_WINDOWPOS_CENTERED_DISPLAY(displayState.displayIndex));
    int y = x;
    if (displayState.usableArea.w > 0 && displayState.firstWidth > displayState.usableArea.w)
        x = windowOrigin(displayState.firstWidth, displayState.usableArea.x,
                         displayState.usableArea.w);
    if (displayState.usableArea.h > 0 && displayState.firstHeight > displayState.usableArea.h)
        y = windowOrigin(displayState.firstHeight, displayState.usableArea.y,
                         displayState.usableArea.h);
    displayState.window = SDL_CreateWindow("copperstar", x, y, displayState.firstWidth,
                                           displayState.firstHeight, flags);
    if (displayState.window == nullptr)
        return false;
    SDL_SetWindowMinimumSize(displayState.window, windowMinWidth,
                             std::min(displayState.firstHeight, unitHeight(options)));
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(windowIconPixels), windowIconSize, windowIconSize, 32,
        windowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(displayState.window, icon);
        SDL_FreeSurface(icon);
    }
    return true;
}

// Screen-saver mode: SDL's window over the X window another program made, which SDL neither
// maps, decorates nor destroys; OpenGL may draw in it. Its size changes and exposures are
// asked for on SDL's connection, which SDL turns into the window's events.
bool DesktopMachine::createForeignWindow() {
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    displayState.window =
        SDL_CreateWindowFrom(reinterpret_cast<const void*>(uintptr_t(foreignState.window)));
    if (displayState.window == nullptr)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(displayState.window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11) {
        followForeignWindow(info.info.x11.display, foreignState.window);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // its DestroyNotify: takeSystemEvent
    }
    displayState.minimized = (SDL_GetWindowFlags(displayState.window) & SDL_WINDOW_HIDDEN) != 0;
    return true;
}

// True when the renderer draws on the processor (SDL's software renderer, or OpenGL through a
// software rasterizer such as a virtual display has) and no renderer was asked for by name.
bool DesktopMachine::useWindowSurface() {
    if (isSet("SDL_RENDER_DRIVER"))
        return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(displayState.renderer, &info) != 0)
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

// Shows the hidden window once the program sets mode 13h: at its first size (fitted to the
// decorations once they are known), placed where no window manager does it, the pointer
// hidden at once in fullscreen.
void DesktopMachine::showWindow() {
    if (displayState.window == nullptr || displayState.shown || watchState.lost)
        return;
    if (foreignState.on) {
        displayState.shown = true; // shown or not as its own program maps it
        return;
    }
    SDL_ShowWindow(displayState.window);
    displayState.shown = true;
    pointerMoved(); // counts as moved: hidden at once in fullscreen
    fitWindowToDecorations();
    placeWithoutWindowManager();
}

// The window's own events: shown, exposed, resized (the picture is drawn whole again), a
// resize beyond what can be shown undone, minimized and back.
void DesktopMachine::windowEvent(const SDL_WindowEvent& event) {
    redrawWhole();
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (foreignState.on)
            break; // another program's window is drawn at whatever size it takes
        if (event.data1 > displayState.maxWindowWidth || event.data2 > displayState.maxWindowHeight)
            SDL_SetWindowSize(displayState.window,
                              std::min(event.data1, displayState.maxWindowWidth),
                              std::min(event.data2, displayState.maxWindowHeight));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        displayState.minimized = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
        displayState.minimized = false;
        break;
    default:
        break;
    }
}

} // namespace copperstar
