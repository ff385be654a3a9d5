// The desktop host's watch on its display: a broken X connection (the server killed or gone)
// and X errors (the window destroyed by another client, or an error that is no loss at all) no
// longer end the process inside the X library; on Wayland, a fatal error of the compositor's
// connection is looked for. They are noted here, and at its next safe point the host turns them
// into a quit request, so that the intro ends through its own shutdown.
#include "desktop/desktop_machine.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "desktop/host_parts.h"

namespace copperstar {

namespace {

enum class Loss : int { none, connection, window };

// Written only inside the X library's calls on the program's own thread; atomic all the same,
// as they are read after the call returns.
std::atomic<Loss> loss{Loss::none};
std::atomic<unsigned long> watchedWindow{0};
std::string displayName;
// On Wayland: the connection SDL uses, and the client library's check for a fatal error on it.
wl_display* waylandDisplay = nullptr;
int (*waylandError)(wl_display*) = nullptr;

// The first error that was not a loss, said once at a safe point.
std::atomic<bool> ignoredError{false};
std::atomic<int> ignoredCode{0};
std::atomic<int> ignoredRequest{0};
std::atomic<int> ignoredMinor{0};
std::atomic<unsigned long> ignoredResource{0};
bool ignoredErrorSaid = false;

// A protocol error about the program's own window (BadWindow or BadDrawable naming it) means
// another client destroyed it: the display is lost, noted here, and nothing here calls the X
// library again. Any other error (a request on another client's window that has gone, as a
// drag from a window closed meanwhile makes, say) is not a loss: it is noted and the intro goes
// on. It does not go on to the handler that was there before (SDL's), which hands every error
// to the X library's default handler, and that ends the process.
extern "C" int onXError(Display*, XErrorEvent* event) {
    const bool ours = (event->error_code == BadWindow || event->error_code == BadDrawable) &&
                      event->resourceid == watchedWindow.load();
    if (!ours) {
        if (!ignoredError.exchange(true)) {
            ignoredCode.store(event->error_code);
            ignoredRequest.store(event->request_code);
            ignoredMinor.store(event->minor_code);
            ignoredResource.store(event->resourceid);
        }
        return 0;
    }
    Loss none = Loss::none;
    loss.compare_exchange_strong(none, Loss::window);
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
void DesktopMachine::watchDisplay() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(displayState.window, &info) != SDL_TRUE)
        return;
    if (info.subsystem == SDL_SYSWM_WAYLAND && !watchState.watching) {
        // The compositor gone: the client library keeps the connection's fatal error, which
        // each safe point looks at (no request is sent for it).
        void* client = SDL_LoadObject("libwayland-client.so.0");
        if (client == nullptr)
            return;
        waylandError = reinterpret_cast<int (*)(wl_display*)>(
            SDL_LoadFunction(client, "wl_display_get_error"));
        waylandDisplay = info.info.wl.display;
        displayName = "the Wayland compositor";
        watchState.watching = waylandError != nullptr;
        return;
    }
    if (info.subsystem != SDL_SYSWM_X11)
        return;
    watchedWindow.store(info.info.x11.window);
    if (watchState.watching)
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
    watchState.watching = true;
}

// Screen-saver mode: the X server's word that the window it drew in was destroyed (the
// DestroyNotify of the structure events followForeignWindow asked for) ends the intro at once,
// quietly, before any drawing into the window that has gone.
void DesktopMachine::takeSystemEvent(const SDL_SysWMmsg& message) {
    if (!foreignState.on || message.subsystem != SDL_SYSWM_X11)
        return;
    const XEvent& event = message.msg.x11.event;
    if (event.type == DestroyNotify && event.xdestroywindow.window == foreignState.window) {
        Loss none = Loss::none;
        loss.compare_exchange_strong(none, Loss::window);
        checkDisplay();
    }
}

// At every safe point: a display noted lost becomes one line on standard error and a quit
// request; from then on the host makes no call on the display.
bool DesktopMachine::checkDisplay() {
    if (watchState.lost)
        return false;
    if (waylandError != nullptr && waylandDisplay != nullptr && waylandError(waylandDisplay) != 0)
        loss.store(Loss::connection);
    if (ignoredError.load() && !ignoredErrorSaid && !foreignState.on) {
        ignoredErrorSaid = true;
        std::fprintf(stderr,
                     "copperstar: X error %d on request %d.%d (resource 0x%lx) on %s: not about "
                     "this program's window, ignored\n",
                     ignoredCode.load(), ignoredRequest.load(), ignoredMinor.load(),
                     ignoredResource.load(),
                     displayName.empty() ? "the X server" : displayName.c_str());
    }
    const Loss now = loss.load();
    if (now == Loss::none)
        return true;
    watchState.lost = true;
    switch (now) {
    case Loss::connection:
        std::fprintf(stderr, "copperstar: lost the display: the connection to %s is broken\n",
                     displayName.empty() ? "the X server" : displayName.c_str());
        break;
    case Loss::window:
        if (foreignState.on) {
            watchState.foreignWindowGone = true; // the screen saver's window: its end
            break;
        }
        std::fprintf(stderr, "copperstar: lost the display: another program destroyed the "
                             "window\n");
        break;
    default:
        break;
    }
    requestQuit();
    return false;
}

} // namespace copperstar
