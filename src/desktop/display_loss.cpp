// The desktop host's watch on its display: a broken X connection (the server killed or gone)
// and X errors (the window destroyed by another client) no longer end the process inside the
// X library; on Wayland, a fatal error of the compositor's connection is looked for. They are noted
// here, and at its next safe point the host turns them into a quit request, so that the intro ends
// through its own shutdown.
#include "desktop/host_machine.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "desktop/host_parts.h"

namespace copperstar {

namespace {

enum class Loss : int { none, connection, window, error };

// Written only inside the X library's calls on the program's own thread; atomic all the same,
// as they are read after the call returns.
std::atomic<Loss> loss{Loss::none};
std::atomic<unsigned long> watchedWindow{0};
std::atomic<int> errorCode{0};
std::atomic<int> requestCode{0};
std::atomic<int> minorCode{0};
std::string displayName;
// On Wayland: the connection SDL uses, and the client library's check for a fatal error on it.
wl_display* waylandDisplay = nullptr;
int (*waylandError)(wl_display*) = nullptr;

// A protocol error that reaches the process's handler would otherwise end it (the X library's
// default handler prints it and exits): any of them is a display the host can no longer trust.
// The first one is kept; nothing here calls the X library again.
extern "C" int onXError(Display*, XErrorEvent* event) {
    Loss none = Loss::none;
    const bool ours = (event->error_code == BadWindow || event->error_code == BadDrawable) &&
                      event->resourceid == watchedWindow.load();
    if (loss.compare_exchange_strong(none, ours ? Loss::window : Loss::error)) {
        errorCode.store(event->error_code);
        requestCode.store(event->request_code);
        minorCode.store(event->minor_code);
    }
    return 0;
}

// The connection is broken. Both handlers return: the X library then marks the connection
// dead and its later calls on it return at once.
extern "C" int onXIOError(Display*) {
    loss.store(Loss::connection);
    return 0;
}

extern "C" void onXIOErrorExit(Display*, void*) {
    loss.store(Loss::connection);
}

} // namespace

// On X, the handlers go on the connection SDL uses (the window's). Without the X library's
// exit handler (before libX11 1.7) a broken connection still ends the process there.
void HostMachine::watchDisplay() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE)
        return;
    if (info.subsystem == SDL_SYSWM_WAYLAND && !watchingDisplay) {
        // The compositor gone: the client library keeps the connection's fatal error, which
        // each safe point looks at (no request is sent for it).
        void* client = SDL_LoadObject("libwayland-client.so.0");
        if (client == nullptr)
            return;
        waylandError = reinterpret_cast<int (*)(wl_display*)>(
            SDL_LoadFunction(client, "wl_display_get_error"));
        waylandDisplay = info.info.wl.display;
        displayName = "the Wayland compositor";
        watchingDisplay = waylandError != nullptr;
        return;
    }
    if (info.subsystem != SDL_SYSWM_X11)
        return;
    watchedWindow.store(info.info.x11.window);
    if (watchingDisplay)
        return;
    void* x11 = SDL_LoadObject("libX11.so.6");
    if (x11 == nullptr)
        return;
    using SetErrorHandler = void* (*)(int (*)(Display*, XErrorEvent*));
    using SetIOErrorHandler = void* (*)(int (*)(Display*));
    using SetIOErrorExitHandler = void (*)(Display*, void (*)(Display*, void*), void*);
    auto setError = reinterpret_cast<SetErrorHandler>(SDL_LoadFunction(x11, "XSetErrorHandler"));
    auto setIOError =
        reinterpret_cast<SetIOErrorHandler>(SDL_LoadFunction(x11, "XSetIOErrorHandler"));
    auto setIOErrorExit =
        reinterpret_cast<SetIOErrorExitHandler>(SDL_LoadFunction(x11, "XSetIOErrorExitHandler"));
    // The library stays loaded: SDL holds it too, and the handlers live in it.
    if (setError != nullptr)
        setError(&onXError);
    if (setIOError != nullptr && setIOErrorExit != nullptr) {
        setIOError(&onXIOError);
        setIOErrorExit(info.info.x11.display, &onXIOErrorExit, nullptr);
    }
    const char* name = DisplayString(info.info.x11.display);
    displayName = name != nullptr ? name : "";
    watchingDisplay = true;
}

// At every safe point: a display noted lost becomes one line on standard error and a quit
// request; from then on the host makes no call on the display.
bool HostMachine::checkDisplay() {
    if (displayLost)
        return false;
    if (waylandError != nullptr && waylandDisplay != nullptr && waylandError(waylandDisplay) != 0)
        loss.store(Loss::connection);
    const Loss now = loss.load();
    if (now == Loss::none)
        return true;
    displayLost = true;
    switch (now) {
    case Loss::connection:
        std::fprintf(stderr, "copperstar: lost the display: the connection to %s is broken\n",
                     displayName.empty() ? "the X server" : displayName.c_str());
        break;
    case Loss::window:
        std::fprintf(stderr, "copperstar: lost the display: another program destroyed the "
                             "window\n");
        break;
    default:
        std::fprintf(stderr, "copperstar: lost the display: X error %d on request %d.%d on %s\n",
                     errorCode.load(), requestCode.load(), minorCode.load(),
                     displayName.empty() ? "the X server" : displayName.c_str());
        break;
    }
    requestQuit();
    return false;
}

} // namespace copperstar
