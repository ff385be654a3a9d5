// The screen saver's window on X, through the X library that SDL loads anyway.
#include "desktop/foreign_window.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace copperstar {

namespace {

// Resolves the X library's functions at run time and uses them for two jobs around a window that
// another program owns. checkForeignWindow asks on a short-lived connection of its own whether the
// target exists, while followForeignWindow works on the connection its caller passes in and adds
// to the events selected there. Each call fills its own table through loadX and gives up its hold
// on the library before returning.
struct XCalls {
    void* library = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    int (*getWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
    int (*selectInput)(Display*, Window, long) = nullptr;
    int (*sync)(Display*, int) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    Window (*defaultRootWindow)(Display*) = nullptr;
};

template <class F> void load(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(SDL_LoadFunction(library, name));
}

// False when the library or one of its functions is missing. The library can be loaded even then,
// so callers release it by testing the handle, not this result.
bool loadX(XCalls& x) {
    x.library = SDL_LoadObject("libX11.so.6");
    if (x.library == nullptr)
        return false;
    load(x.library, x.openDisplay, "XOpenDisplay");
    load(x.library, x.closeDisplay, "XCloseDisplay");
    load(x.library, x.getWindowAttributes, "XGetWindowAttributes");
    load(x.library, x.selectInput, "XSelectInput");
    load(x.library, x.sync, "XSync");
    load(x.library, x.setErrorHandler, "XSetErrorHandler");
    load(x.library, x.defaultRootWindow, "XDefaultRootWindow");
    return x.openDisplay != nullptr && x.closeDisplay != nullptr &&
           x.getWindowAttributes != nullptr && x.selectInput != nullptr && x.sync != nullptr &&
           x.setErrorHandler != nullptr && x.defaultRootWindow != nullptr;
}

std::atomic<int> lookupErrors{0};

extern "C" int onLookupError(Display*, XErrorEvent*) {
    lookupErrors.fetch_add(1);
    return 0;
}

} // namespace

ForeignWindowCheck checkForeignWindow(const SaverTarget& target) {
    ForeignWindowCheck check;
    XCalls x;
    // A null name makes XOpenDisplay use DISPLAY.
    Display* display = loadX(x) ? x.openDisplay(nullptr) : nullptr;
    if (display != nullptr) {
        check.displayOpened = true;
        if (target.kind == SaverTarget::Kind::root) {
            check.window = x.defaultRootWindow(display);
        } else {
            // The X library's default handler ends the process on an error such as BadWindow. The
            // handler is process-wide, so the previous one is put back after the lookup.
            const XErrorHandler before = x.setErrorHandler(&onLookupError);
            lookupErrors.store(0);
            XWindowAttributes attributes{};
            const bool found =
                x.getWindowAttributes(display, Window(target.windowId), &attributes) != 0;
            // Waits until the server has answered everything sent, so that a late error still
            // reaches onLookupError and is counted below.
            x.sync(display, False);
            x.setErrorHandler(before);
            if (found && lookupErrors.load() == 0) {
                check.window = (unsigned long)target.windowId;
            } else {
                char line[96];
                std::snprintf(line, sizeof line, "no window 0x%llx on this display",
                              (unsigned long long)target.windowId);
                check.error = line;
            }
        }
        x.closeDisplay(display);
    }
    if (x.library != nullptr)
        SDL_UnloadObject(x.library);
    return check;
}

void followForeignWindow(void* display, unsigned long window) {
    XCalls x;
    if (loadX(x)) {
        auto* d = static_cast<Display*>(display);
        XWindowAttributes attributes{};
        // XSelectInput replaces this client's whole mask for the window, so the events already
        // selected on the connection are kept by OR-ing them in.
        if (x.getWindowAttributes(d, Window(window), &attributes) != 0)
            x.selectInput(d, Window(window),
                          attributes.your_event_mask | StructureNotifyMask | ExposureMask);
    }
    if (x.library != nullptr)
        SDL_UnloadObject(x.library); // SDL's own hold on the library keeps it loaded
}

} // namespace copperstar
