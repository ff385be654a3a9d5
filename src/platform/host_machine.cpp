#include "platform/host_machine.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/console_text.h"
#include "platform/scan_codes.h"

namespace copperstar {

namespace {

constexpr int windowWidth = 960; // 320 columns at 3 and 200 rows at 3.6: the 4:3 display
constexpr int windowHeight = 720;
constexpr uint8_t scanCodeEscapePress = 0x01;
constexpr uint8_t scanCodeEscapeRelease = 0x81;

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

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

} // namespace

HostMachine::HostMachine() = default;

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
    if (!createWindow()) {
        failureText = std::string("cannot open a window: ") + SDL_GetError();
        close();
        return false;
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer != nullptr && useWindowSurface())
        switchToWindowSurface();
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
    const int64_t now = nowNs();
    timer = timerDeadlines(now, pc.timerDivisor());
    retrace = retraceDeadlines(now);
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
    SDL_Surface* probe = createWindow() ? SDL_GetWindowSurface(window) : nullptr;
    surfaceOnly = probe != nullptr && probe->format->BytesPerPixel == 4 &&
                  probe->format->Rloss == 0 && probe->format->Gloss == 0 &&
                  probe->format->Bloss == 0;
    if (surfaceOnly)
        return;
    if (window != nullptr)
        SDL_DestroyWindow(window);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    if (createWindow())
        renderer = SDL_CreateRenderer(window, -1, 0);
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

// A safe point: the timer periods that have passed become ticks, the window's events become
// key events, and every interrupt that is due and allowed runs now, on this thread.
void HostMachine::service() {
    if (pc.inInterrupt())
        return;
    const uint64_t ticks = takeDueEvents(timer, nowNs());
    if (ticks > 0)
        pc.raiseTimerTicks(uint32_t(std::min<uint64_t>(ticks, UINT32_MAX)));
    pumpEvents();
    pc.deliverInterrupts();
}

void HostMachine::pumpEvents() {
    if (window == nullptr)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0)
        handleEvent(event);
    if (quitSignal.exchange(0, std::memory_order_relaxed) != 0)
        requestQuit();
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
            pc.pressScanCode(codes[i]);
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
    pc.pressScanCode(scanCodeEscapePress);
    pc.pressScanCode(scanCodeEscapeRelease);
    if (!frameLoopSeen)
        quitBeforeLoop = true;
}

void HostMachine::sleepUntil(int64_t deadlineNs) {
    const int64_t now = nowNs();
    if (deadlineNs > now)
        std::this_thread::sleep_for(std::chrono::nanoseconds(deadlineNs - now));
}

bool HostMachine::pacedByDisplay() const {
    return vsyncReal && shown && !minimized;
}

void HostMachine::resizeProgramBlock(uint16_t paragraphs) {
    service();
    pc.resizeProgramBlock(paragraphs);
}

uint8_t* HostMachine::allocateBlock(uint16_t paragraphs) {
    service();
    return pc.allocateBlock(paragraphs);
}

void HostMachine::freeBlock(uint8_t* block) {
    service();
    pc.freeBlock(block);
}

void HostMachine::printText(const uint8_t* text) {
    service();
    std::string utf8;
    appendConsoleText(text, utf8);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void HostMachine::terminateProgram() {
    std::fflush(stdout);
    close();
}

void HostMachine::setVideoMode(uint8_t newMode) {
    service();
    mode = newMode;
    videoMemory.fill(0); // the mode set clears the screen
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

void HostMachine::loadPalette(const uint8_t* palette) {
    service();
    std::memcpy(dac.data(), palette, dac.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        uint32_t argb = 0xFF000000u;
        for (std::size_t c = 0; c < 3; ++c) {
            const uint32_t v = dac[3 * i + c] & 0x3Fu; // the DAC keeps six bits
            argb |= ((v << 2) | (v >> 4)) << (16 - 8 * c);
        }
        colours[i] = argb;
    }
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
            service();
        }
        vsyncReal = !tooShort && steady >= timed - 2; // a missed refresh or two is allowed
        vsyncPeriodNs = period;
    }
    if (!vsyncReal)
        SDL_RenderSetVSync(renderer, 0);
    lastPresentNs = nowNs();
}

void HostMachine::waitRetraceStart() {
    service();
    if (!frameLoopSeen) {
        frameLoopSeen = true;
        if (quitBeforeLoop) {
            requestQuit();
            pc.deliverInterrupts();
        }
    }
    if (pacedByDisplay())
        return; // the present that follows waits for the display's retrace
    // The next start of a virtual retrace; the process sleeps until then, waking for the
    // timer's ticks on the way.
    takeDueEvents(retrace, nowNs());
    const int64_t target = nextDeadline(retrace);
    while (nowNs() < target) {
        sleepUntil(std::min(target, nextDeadline(timer)));
        service();
    }
    takeDueEvents(retrace, nowNs());
}

void HostMachine::presentFrame(const uint8_t* frame) {
    service();
    std::memcpy(videoMemory.data(), frame, videoMemory.size());
    if (mode == videoModeGraphics && shown && !minimized)
        showScreen();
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
        const bool graphics = mode == videoModeGraphics;
        for (int y = 0; y < 200; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* source = videoMemory.data() + y * 320;
            for (int x = 0; x < 320; ++x)
                row[x] = graphics ? colours[source[x]] : 0xFF000000u;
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

// The surface path: only the part of the window that shows changed pixels is scaled and sent
// to the display; an unchanged frame costs one comparison.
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
    const SDL_Rect content = letterbox(s->w, s->h);
    setScalerSize(scaler, content.w, content.h);
    const bool graphics = mode == videoModeGraphics;

    PixelRect changed{320, 200, 0, 0};
    if (fullRedraw) {
        changed = {0, 0, 320, 200};
    } else if (graphics) {
        for (int y = 0; y < 200; ++y) {
            const uint8_t* now = videoMemory.data() + y * 320;
            const uint8_t* was = shownFrame.data() + y * 320;
            if (std::memcmp(now, was, 320) == 0)
                continue;
            int x0 = 0;
            while (now[x0] == was[x0])
                ++x0;
            int x1 = 320;
            while (now[x1 - 1] == was[x1 - 1])
                --x1;
            changed = {std::min(changed.x0, x0), std::min(changed.y0, y), std::max(changed.x1, x1),
                       y + 1};
        }
    }
    if (changed.x1 <= changed.x0)
        return; // nothing new to show

    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return;
    SDL_Rect update{0, 0, s->w, s->h};
    if (fullRedraw)
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    if (graphics && content.w > 0 && content.h > 0) {
        const PixelRect area =
            fullRedraw ? PixelRect{0, 0, content.w, content.h} : scaledArea(scaler, changed);
        const int pitch = s->pitch / 4;
        uint32_t* out = static_cast<uint32_t*>(s->pixels) +
                        std::ptrdiff_t(content.y + area.y0) * pitch + content.x + area.x0;
        scaleFrame(scaler, videoMemory.data(), surfaceColours.data(), area, out, pitch);
        if (!fullRedraw)
            update = {content.x + area.x0, content.y + area.y0, area.x1 - area.x0,
                      area.y1 - area.y0};
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    shownFrame = videoMemory;
    fullRedraw = false;
    SDL_UpdateWindowSurfaceRects(window, &update, 1);
}

void HostMachine::setTimerDivisor(uint8_t command, uint16_t divisor) {
    service();
    pc.setTimerDivisor(command, divisor);
    // The counter restarts with the new divisor: ticks fall on deadlines counted from now.
    timer = timerDeadlines(nowNs(), pc.timerDivisor());
}

void HostMachine::endOfInterrupt() {
    pc.endOfInterrupt();
}

uint8_t HostMachine::readScanCode() {
    return pc.readScanCode();
}

void HostMachine::acknowledgeKey() {
    pc.acknowledgeKey();
}

InterruptVector HostMachine::readVector(uint8_t vector) {
    service();
    return pc.readVector(vector);
}

void HostMachine::writeVector(uint8_t vector, InterruptVector handler) {
    service();
    pc.writeVector(vector, handler);
}

void HostMachine::disableInterrupts() {
    service();
    pc.disableInterrupts();
}

void HostMachine::enableInterrupts() {
    pc.enableInterrupts();
    service();
}

} // namespace copperstar
