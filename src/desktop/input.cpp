// The desktop host's input: the window's events to scan codes, the host's own keys, closing the
// window, SIGINT, SIGTERM and SIGHUP.
#include "desktop/desktop_machine.h"

#include <SDL.h>

#include <atomic>
#include <csignal>

#include "desktop/host_parts.h"
#include "desktop/screenshot.h"
#include "machine/scan_codes.h"

namespace copperstar {

namespace {

// Set by SIGINT, SIGTERM or SIGHUP; the machine turns it into a quit request at its next safe
// point. Any number of them, at any moment, make one request: the handlers stay installed until
// the process exits, so one that comes during shutdown is absorbed and shutdown runs in full.
std::atomic<int> quitSignal{0};
std::atomic<int> interruptSignal{0}; // SIGINT among them: a terminal has echoed ^C
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onQuitSignal(int signalNumber) {
    if (signalNumber == SIGINT)
        interruptSignal.store(1, std::memory_order_relaxed);
    quitSignal.store(1, std::memory_order_relaxed);
}

} // namespace

void takeOverQuitSignals() {
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int quit : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, quit);
    action.sa_flags = SA_RESTART;
    for (const int quit : {SIGINT, SIGTERM, SIGHUP}) {
        // One that was ignored when the program started stays ignored, as nohup and a
        // shell's background jobs ask.
        struct sigaction inherited {};
        if (sigaction(quit, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(quit, &action, nullptr);
    }
    // A write to a closed pipe or past the file-size limit fails with EPIPE or EFBIG and is
    // reported, instead of ending the process before it can say so.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool quitSignalPending() {
    return quitSignal.load(std::memory_order_relaxed) != 0;
}

bool interruptedByTerminal() {
    return interruptSignal.load(std::memory_order_relaxed) != 0;
}

// At every safe point: a quit signal becomes a key event, and the window's events are taken
// (one look at the display connection), so that a key that has reached the window reaches the
// keyboard controller at the next operation.
void DesktopMachine::takeKeys() {
    if (quitSignal.exchange(0, std::memory_order_relaxed) != 0)
        requestQuit();
    if (displayState.window != nullptr && checkDisplay()) {
        pumpEvents();
        if (checkDisplay()) // the look at the connection may be what finds it broken
            updatePointer();
    }
}

bool DesktopMachine::windowShown() {
    return displayState.window != nullptr && displayState.shown;
}

NewFile DesktopMachine::createNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return createNewFileExclusively(path, bytes);
}

// SDL hides it only over the program's window.
void DesktopMachine::setPointerHidden(bool hidden) {
    if (foreignState.on)
        return; // the screen saver's window: its pointer is the screen saver's
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

// The window's events: one look at the display connection, then what it brought.
void DesktopMachine::pumpEvents() {
    if (displayState.window == nullptr)
        return;
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        handleEvent(event);
}

void DesktopMachine::handleEvent(const SDL_Event& event) {
    if (foreignState.on && event.type != SDL_WINDOWEVENT && event.type != SDL_RENDER_DEVICE_RESET &&
        event.type != SDL_SYSWMEVENT)
        return; // the screen saver's window: input is the screen saver's own
    switch (event.type) {
    case SDL_SYSWMEVENT:
        if (event.syswm.msg != nullptr)
            takeSystemEvent(*event.syswm.msg);
        break;
    case SDL_QUIT:
        requestQuit();
        break;
    case SDL_MOUSEMOTION:
        pointerMoved();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            requestQuit();
        windowEvent(event.window);
        break;
    case SDL_RENDER_DEVICE_RESET:
        if (displayState.renderer != nullptr) {
            destroyTextures();
            createTextures();
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool pressed = event.type == SDL_KEYDOWN;
        const auto usage = uint16_t(event.key.keysym.scancode);
        const WindowKey::Role role = usage == SDL_SCANCODE_RETURN || usage == SDL_SCANCODE_KP_ENTER
                                         ? WindowKey::Role::enter
                                     : usage == SDL_SCANCODE_F5  ? WindowKey::Role::f5
                                     : usage == SDL_SCANCODE_F12 ? WindowKey::Role::f12
                                                                 : WindowKey::Role::other;
        if (takeHostKey({role, usage, pressed, event.key.repeat != 0,
                         (event.key.keysym.mod & KMOD_ALT) != 0,
                         (event.key.keysym.mod & KMOD_CTRL) != 0}))
            break;
        // Held keys repeat their make code, as the keyboard's typematic does.
        uint8_t codes[maxScanCodeBytes];
        const std::size_t n = pcScanCodes(usage, pressed, codes);
        for (std::size_t i = 0; i < n; ++i)
            pc().pressScanCode(codes[i]);
        break;
    }
    default:
        break;
    }
}

} // namespace copperstar
