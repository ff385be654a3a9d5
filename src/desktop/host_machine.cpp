#include "desktop/host_machine.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "platform/colour_expansion.h"
#include "platform/console_text.h"
#include "platform/scan_codes.h"

namespace copperstar {

namespace {

constexpr int windowWidth = 960; // 320 columns at 3 and 200 rows at 3.6: the 4:3 display
constexpr int windowHeight = 720;

// Set by SIGINT or SIGTERM; the machine turns it into an ESC press at its next safe point. A
// second signal before the machine has taken the first (a program that no longer reaches its
// safe points) ends the process the ordinary way.
std::atomic<int> quitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction previousInt {};
struct sigaction previousTerm {};

extern "C" void onQuitSignal(int signalNumber) {
    if (quitSignal.exchange(1, std::memory_order_relaxed) != 0) {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    }
}

void takeOverSignals() {
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

void giveBackSignals() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

// The steady clock of every deadline: CLOCK_MONOTONIC, which the sleeps wait on too.
int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t bootClockNs() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When the kernel started this process, on CLOCK_BOOTTIME (in its clock ticks, so to 10 ms);
// -1 when it cannot be told.
int64_t processStartBootNs() {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr)
        return -1;
    char text[1024];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // Field 22 (starttime); the command name in field 2 ends at the last ')'.
    const char* p = std::strrchr(text, ')');
    for (int field = 2; p != nullptr && field < 22; ++field)
        p = std::strchr(p + 1, ' ');
    if (p == nullptr)
        return -1;
    const long long ticks = std::strtoll(p + 1, nullptr, 10);
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (ticks <= 0 || perSecond <= 0)
        return -1;
    return ticks / perSecond * 1000000000 + ticks % perSecond * (1000000000 / perSecond);
}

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

HostMachine::HostMachine() {
    if (const char* path = std::getenv("COPPERSTAR_REPORT"); path != nullptr)
        reportPath = path;
}

HostMachine::~HostMachine() {
    close();
}

bool HostMachine::open() {
    takeOverSignals();
    opened = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!startVideo(failureText)) {
        close();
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
            close();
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
            close();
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
    startClock();
    retrace = retraceDeadlines(nowNs());
    return true;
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

void HostMachine::close() {
    writeReport();
    if (!opened)
        return;
    opened = false;
    destroyTextures();
    if (renderer != nullptr)
        SDL_DestroyRenderer(renderer);
    if (window != nullptr)
        SDL_DestroyWindow(window);
    renderer = nullptr;
    window = nullptr;
    SDL_Quit();
    giveBackSignals();
}

int64_t HostMachine::clockNs() {
    return nowNs();
}

// At every safe point: a quit signal becomes a key event, and the window's events are taken
// (one look at the display connection), so that a key that has reached the window reaches the
// keyboard controller at the next operation.
void HostMachine::takeKeys() {
    if (quitSignal.exchange(0, std::memory_order_relaxed) != 0)
        requestQuit();
    pumpEvents();
}

// The window's events: one look at the display connection, then what it brought.
void HostMachine::pumpEvents() {
    if (window == nullptr)
        return;
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        handleEvent(event);
}

void HostMachine::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        requestQuit();
        break;
    case SDL_WINDOWEVENT:
        fullRedraw = true; // shown, exposed, resized: the surface is drawn whole again
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            requestQuit();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            minimized = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            minimized = false;
            break;
        default:
            break;
        }
        break;
    case SDL_RENDER_DEVICE_RESET:
        if (renderer != nullptr) {
            destroyTextures();
            createTextures();
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool pressed = event.type == SDL_KEYDOWN;
        const auto usage = uint16_t(event.key.keysym.scancode);
        if (pressed && usage == SDL_SCANCODE_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0) {
            // Alt+Enter belongs to the window: full screen on and off.
            if (event.key.repeat == 0) {
                fullscreen = !fullscreen;
                SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            }
            swallowedKey = usage;
            break;
        }
        if (!pressed && usage == swallowedKey && usage != 0) {
            swallowedKey = 0;
            break;
        }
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

// Closing the window and the quit signals stand for an ESC press, so that shutdown runs in full.
// One made before the frame loop would be forgotten with the program's start-up, so it is made
// again when the loop begins.
void HostMachine::requestQuit() {
    pc().pressScanCode(scanCodeEscape);
    pc().pressScanCode(scanCodeEscape | scanCodeBreakBit);
    if (!frameLoopSeen)
        quitBeforeLoop = true;
}

// Sleeps until an absolute time of the steady clock (a signal only shortens the sleep).
void HostMachine::sleepUntil(int64_t deadlineNs) {
    if (deadlineNs <= nowNs())
        return;
    timespec t{};
    t.tv_sec = time_t(deadlineNs / 1000000000);
    t.tv_nsec = long(deadlineNs % 1000000000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

bool HostMachine::pacedByDisplay() const {
    return vsyncReal && shown && !minimized;
}

void HostMachine::writeConsole(const uint8_t* text) {
    std::string utf8;
    appendConsoleText(text, utf8);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void HostMachine::endProgram() {
    std::fflush(stdout);
    close();
}

void HostMachine::writeReport() {
    if (reportPath.empty() || reportWritten)
        return;
    reportWritten = true;
    if (runDivisorSinceNs >= 0) { // still in force: counted up to now
        runTicks += pc().deliveredTimerTicks() - runTicksAtStart;
        runDivisorNs += nowNs() - runDivisorSinceNs;
        runDivisorSinceNs = -1;
    }
    std::FILE* f = std::fopen(reportPath.c_str(), "w");
    if (f == nullptr)
        return;
    const int64_t start = processStartBootNs();
    if (firstPresentBootNs >= 0 && start >= 0) {
        const int64_t us = (firstPresentBootNs - start) / 1000;
        std::fprintf(f, "startup_ms %lld.%03lld\n", static_cast<long long>(us / 1000),
                     static_cast<long long>(us % 1000));
    }
    std::fprintf(f, "timer_ticks %llu\n", static_cast<unsigned long long>(runTicks));
    std::fprintf(f, "timer_seconds %lld.%09lld\n",
                 static_cast<long long>(runDivisorNs / 1000000000),
                 static_cast<long long>(runDivisorNs % 1000000000));
    std::fprintf(f, "frames %llu\n", static_cast<unsigned long long>(presentedFrames));
    std::fclose(f);
}

void HostMachine::showMode(uint8_t mode) {
    videoMemory.fill(0); // the mode set clears the screen
    changedRows.fill({});
    fullRedraw = true;
    if (window == nullptr)
        return;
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

// Does the renderer's present really wait for the display's retrace? Timed over a few
// presents of the cleared screen: where it does, they come one refresh of the display's mode
// apart, steadily. Where it does not (no vsync, a virtual display, a slow present that only
// looks like a wait) or the display does not tell its refresh rate, the machine keeps its own
// retrace instead and the presents no longer wait.
void HostMachine::probeVsync() {
    vsyncProbed = true;
    vsyncReal = false;
    if (renderer == nullptr)
        return; // a window surface: the machine's own retrace
    SDL_RendererInfo info{};
    SDL_DisplayMode display{};
    if (SDL_GetRendererInfo(renderer, &info) == 0 &&
        (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 &&
        SDL_GetWindowDisplayMode(window, &display) == 0 && display.refresh_rate > 0) {
        const int64_t period = 1000000000 / display.refresh_rate;
        constexpr int settle = 2;
        constexpr int timed = 6;
        int steady = 0;
        bool tooShort = false;
        int64_t previous = 0;
        for (int i = 0; i < settle + timed; ++i) {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_RenderPresent(renderer);
            const int64_t now = nowNs();
            if (i >= settle) {
                const int64_t interval = now - previous;
                tooShort = tooShort || interval < period * 6 / 10;
                if (interval >= period * 9 / 10 && interval <= period * 11 / 10)
                    ++steady;
            }
            previous = now;
            safePoint();
        }
        vsyncReal = !tooShort && steady >= timed - 2; // a missed refresh or two is allowed
        vsyncPeriodNs = period;
    }
    if (!vsyncReal)
        SDL_RenderSetVSync(renderer, 0);
    lastPresentNs = nowNs();
}

void HostMachine::waitForRetrace() {
    if (!frameLoopSeen) {
        frameLoopSeen = true;
        if (quitBeforeLoop)
            requestQuit(); // taken at the safe point that ends the wait
    }
    if (!pacedByDisplay()) {
        // The next start of a virtual retrace; the process sleeps until then. The timer's
        // ticks that fall due meanwhile are counted from the clock when it wakes: they change
        // nothing the program can see before then, so they need no wake of their own.
        takeDueEvents(retrace, nowNs());
        const int64_t target = nextDeadline(retrace);
        while (nowNs() < target)
            sleepUntil(target);
        takeDueEvents(retrace, nowNs());
    }
    // Where the display paces the loop, the present that follows waits for its retrace.
}

void HostMachine::showFrame(const uint8_t* frame) {
    takeFrame(frame);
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
    const int64_t now = nowNs();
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

// The frame through the colour table into the streamed texture, a nearest prescale by a whole
// factor into a render target at least as large as the window's 4:3 rectangle, then a linear
// fit into that rectangle: crisp pixels of even size at any window size.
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
    const SDL_Rect content = letterbox(outputWidth, outputHeight);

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

// The surface path: only the window rows and columns that show changed pixels are scaled
// and sent to the display; an unchanged frame costs nothing here.
void HostMachine::drawSurface() {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr)
        return;
    if (s != surface || s->w != surfaceWidth || s->h != surfaceHeight) {
        surface = s;
        surfaceWidth = s->w;
        surfaceHeight = s->h;
        fullRedraw = true;
    }
    if (coloursChanged) {
        for (std::size_t i = 0; i < 256; ++i) {
            const uint32_t c = colours[i];
            surfaceColours[i] =
                SDL_MapRGB(s->format, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        }
        coloursChanged = false;
        fullRedraw = true;
    }
    const bool graphics = videoMode() == videoModeGraphics;
    if (!fullRedraw && !graphics)
        return;
    const SDL_Rect content = letterbox(s->w, s->h);
    setScalerSize(scaler, content.w, content.h);

    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return;
    const int pitch = s->pitch / 4;
    uint32_t* out =
        static_cast<uint32_t*>(s->pixels) + std::ptrdiff_t(content.y) * pitch + content.x;
    SDL_Rect updateRects[std::tuple_size_v<decltype(bands)>];
    int rects = 0;
    if (fullRedraw) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        if (graphics && content.w > 0 && content.h > 0)
            scaleFrame(scaler, videoMemory.data(), surfaceColours.data(),
                       {0, 0, content.w, content.h}, out, pitch);
        updateRects[0] = {0, 0, s->w, s->h};
        rects = 1;
    } else if (content.w > 0 && content.h > 0) {
        const int n =
            scaleChangedRows(scaler, videoMemory.data(), surfaceColours.data(), changedRows.data(),
                             out, pitch, bands.data(), int(bands.size()));
        for (int i = 0; i < n; ++i) {
            const PixelRect& b = bands[std::size_t(i)];
            updateRects[i] = {content.x + b.x0, content.y + b.y0, b.x1 - b.x0, b.y1 - b.y0};
        }
        rects = n;
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    changedRows.fill({});
    fullRedraw = false;
    if (rects > 0)
        SDL_UpdateWindowSurfaceRects(window, updateRects, rects);
}

// The report counts the timer's ticks over the time the run's own divisor is in force.
void HostMachine::timerRestarted(int64_t now) {
    if (runDivisorSinceNs >= 0) {
        runTicks += pc().deliveredTimerTicks() - runTicksAtStart;
        runDivisorNs += now - runDivisorSinceNs;
        runDivisorSinceNs = -1;
    }
    if (pc().timerDivisor() != 65536) { // the run's own rate, not the standard one
        runDivisorSinceNs = now;
        runTicksAtStart = pc().deliveredTimerTicks();
    }
}

} // namespace copperstar
