// The desktop host's window where no window manager runs (a kiosk session, a plain startx, a
// bare X server): nobody carries out the window's fullscreen request there, while SDL takes the
// window for the display's size and lays the picture out for it, so that only a corner of it
// would show. The host then does itself what a window manager would do: the window covers the
// display in fullscreen and goes back to its size, centred, when it leaves. With a window
// manager it is left alone, and its answers reach SDL as the window's new size.
#include "desktop/desktop_machine.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

#include "desktop/host_parts.h"
#include "windowed/window_size.h"

namespace copperstar {

namespace {

// The three X library calls this needs, from the library SDL has loaded anyway.
struct XCalls {
    int (*getWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*moveResizeWindow)(Display*, Window, int, int, unsigned, unsigned) = nullptr;
    int (*flush)(Display*) = nullptr;
    bool loaded = false;
};

const XCalls& xCalls() {
    static const XCalls calls = [] {
        XCalls c;
        void* x11 = SDL_LoadObject("libX11.so.6"); // stays loaded: SDL holds it too
        if (x11 == nullptr)
            return c;
        c.getWindowAttributes = reinterpret_cast<decltype(c.getWindowAttributes)>(
            SDL_LoadFunction(x11, "XGetWindowAttributes"));
        c.moveResizeWindow = reinterpret_cast<decltype(c.moveResizeWindow)>(
            SDL_LoadFunction(x11, "XMoveResizeWindow"));
        c.flush = reinterpret_cast<decltype(c.flush)>(SDL_LoadFunction(x11, "XFlush"));
        c.loaded =
            c.getWindowAttributes != nullptr && c.moveResizeWindow != nullptr && c.flush != nullptr;
        return c;
    }();
    return calls;
}

} // namespace

// The first window's state: fullscreen where the options ask.
void DesktopMachine::startPlacement() {
    placementState.fullscreen = options.fullscreen;
}

// Fullscreen on or off (Alt+Enter): the window's own size is kept for its return.
void DesktopMachine::setFullscreen(bool on) {
    if (displayState.window == nullptr || watchState.lost || on == placementState.fullscreen)
        return;
    if (on)
        SDL_GetWindowSize(displayState.window, &placementState.windowedWidth,
                          &placementState.windowedHeight);
    placementState.fullscreen = on;
    SDL_SetWindowFullscreen(displayState.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    placeWithoutWindowManager();
}

// After the window is shown and after each fullscreen change: on X without a window manager
// (no client redirects the root window's children), the window is moved and sized to what it
// should be (the display's bounds in fullscreen, otherwise the size it had before, centred),
// where it is not.
void DesktopMachine::placeWithoutWindowManager() {
    if (displayState.window == nullptr || watchState.lost)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(displayState.window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return;
    const XCalls& x = xCalls();
    if (!x.loaded)
        return;
    Display* display = info.info.x11.display;
    XWindowAttributes mine{};
    XWindowAttributes root{};
    if (x.getWindowAttributes(display, info.info.x11.window, &mine) == 0 ||
        x.getWindowAttributes(display, mine.root, &root) == 0 ||
        (root.all_event_masks & SubstructureRedirectMask) != 0)
        return; // a window manager places the window
    SDL_Rect target{};
    const int index = std::max(SDL_GetWindowDisplayIndex(displayState.window), 0);
    if (placementState.fullscreen) {
        if (SDL_GetDisplayBounds(index, &target) != 0)
            return;
    } else {
        // SDL keeps the fullscreen size once no window manager restores the window's own.
        target.w = placementState.windowedWidth > 0 ? placementState.windowedWidth
                                                    : displayState.firstWidth;
        target.h = placementState.windowedHeight > 0 ? placementState.windowedHeight
                                                     : displayState.firstHeight;
        if (target.w == mine.width && target.h == mine.height)
            return; // its own size, wherever it was put
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(index, &usable) != 0)
            usable = {mine.x, mine.y, target.w, target.h};
        target.x = windowOrigin(target.w, usable.x, usable.w);
        target.y = windowOrigin(target.h, usable.y, usable.h);
    }
    if (target.w <= 0 || target.h <= 0 ||
        (mine.x == target.x && mine.y == target.y && mine.width == target.w &&
         mine.height == target.h))
        return;
    x.moveResizeWindow(display, info.info.x11.window, target.x, target.y, unsigned(target.w),
                       unsigned(target.h));
    x.flush(display);
    redrawWhole();
}

} // namespace copperstar
