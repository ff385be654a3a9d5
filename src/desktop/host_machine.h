// The host machine: the program's PC on a desktop, through SDL2. A window titled "copperstar"
// shows the 320×200 frame through the 256-entry colour table in the 4:3 shape of the original
// display. The operations and the PC model behind them are PcMachine's and run on the
// program's thread; this host supplies the steady clock that drives the timer, the window's
// key events (taken at every safe point and turned into scan codes), the display and its two
// drawing paths, and the sleep until the next retrace. There are no other threads.
// COPPERSTAR_REPORT=<file> makes it write a few figures of the run there at exit (start-up time,
// timer ticks, frames); nothing else changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "data/frame_buffer.h"
#include "native/options.h"
#include "native/screen_scaler.h"
#include "platform/console_text.h"
#include "platform/deadlines.h"
#include "platform/pc_machine.h"

#include <SDL_rect.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

namespace copperstar {

// SIGINT, SIGTERM and SIGHUP stand for a quit request from the call until the process exits
// (each one that was ignored when the program started stays ignored); SIGPIPE and SIGXFSZ are
// ignored, so that a failed write is reported. A quit signal that comes before the machine is
// open is kept and taken at its first safe point. Called first thing in main.
void takeOverQuitSignals();

class HostMachine final : public PcMachine {
  public:
    // options: fullscreen, the first window's size, square pixels (the command line's).
    explicit HostMachine(const NativeOptions& options = {});
    ~HostMachine() override;
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    // Opens the display: SDL video, the window (hidden until the program sets mode 13h) and
    // its renderer. false when there is no display; the cause is then in failure(), as one
    // line.
    bool open();
    const std::string& failure() const { return failureText; }
    // Standard output was closed when the program started (it is the null device now): the
    // console's text is reported as not written.
    void noteOutputClosed() { outputClosed = true; }
    // True when console text could not be written to standard output (said on standard error).
    bool consoleFailed() const { return writeFailed; }
    // True when the display was lost while the intro ran (said on standard error); the intro
    // then ended through its shutdown as on a quit request.
    bool lostDisplay() const { return displayLost; }

  private:
    // host_machine.cpp: opening, closing, the console.
    void close();
    void writeConsole(const uint8_t* text) override;
    void endProgram() override;

    NativeOptions options;
    ConsoleCharset charset; // the closing text's characters, from the locale
    std::string failureText;
    bool opened = false;
    bool consoleWritten = false;
    bool writeFailed = false;
    bool outputClosed = false;

    // display.cpp: choosing the window and its drawing path, the mode, the colours, the frame.
    bool openDisplay();
    void closeDisplay();
    void planWindow();
    bool createWindow();
    void fitWindowToDecorations();
    void limitWindowSize();
    bool windowFits() const;
    bool takeWindowSurface();
    bool useWindowSurface();
    void switchToWindowSurface();
    bool createTextures();
    void destroyTextures();
    void showMode(uint8_t mode) override;
    void showPalette() override;
    void showFrame(const uint8_t* frame) override;
    void takeFrame(const uint8_t* frame);
    void showScreen();
    // renderer_path.cpp and surface_path.cpp: the two ways of drawing the screen.
    void drawScreen();
    void drawSurface();
    // display_loss.cpp: a broken connection or a destroyed window, noted instead of ending the
    // process inside the X library.
    void watchDisplay();
    bool checkDisplay(); // false once the display is lost

    bool watchingDisplay = false;
    bool displayLost = false;

    SDL_Window* window = nullptr;
    int firstWidth = 960;  // the first window's size, fitted to the display
    int displayIndex = 0;  // SDL's index of the display the window opens on
    SDL_Rect usableArea{}; // that display's usable area (0x0: not known)
    int firstHeight = 720;
    int maxWindowWidth = windowMaxSide; // what the display and the renderer can show
    int maxWindowHeight = windowMaxSide;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screenTexture = nullptr;    // 320×200, streamed, nearest
    SDL_Texture* prescaledTexture = nullptr; // 320·f × 200·f render target, linear
    int prescaleFactor = 0;
    int maxPrescaleFactor = 1;
    // Without graphics hardware: the machine's own scaler into the window's surface, redrawing
    // only what changed.
    bool surfaceOnly = false;
    SDL_Surface* surface = nullptr;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    bool fullRedraw = true;
    bool coloursChanged = true;
    ScreenScaler scaler;
    std::array<ChangedRow, screenHeight> changedRows{}; // what changed since it was drawn
    std::array<PixelRect, 48> bands{};
    std::array<uint32_t, paletteEntries> surfaceColours{};
    bool shown = false;
    bool minimized = false;
    bool fullscreen = false;
    std::array<uint8_t, frameBufferBytes> videoMemory{};
    std::array<uint32_t, paletteEntries> colours{}; // the DAC widened to ARGB8888

    // input.cpp: the window's events and the quit signals, at every safe point.
    void takeKeys() override;
    void pumpEvents();
    void handleEvent(const SDL_Event& event);
    void requestQuit();
    void takeScreenshot();
    void showPointer();

    static constexpr int64_t pointerIdleNs = 2'000'000'000; // a window's pointer hides after
    int64_t lastPointerMotionNs = 0;
    bool pointerHidden = false;
    void observe(Operation op, uint32_t first, uint32_t second) override;

    uint16_t swallowedKey = 0;     // the Enter of an Alt+Enter, whose release is not passed on
    bool screenshotF5Held = false; // the F5 of a Ctrl+F5, whose release is not passed on
    uint64_t drawnTick = 0; // the program's timer ticks before the last frame's angles were taken
    bool drawnTickKnown = false;
    uint64_t shownTick = 0; // the same for the frame being shown
    bool shownTickKnown = false;
    bool frameLoopSeen = false; // the program has waited for its first retrace
    bool quitBeforeLoop = false;

    // pacing.cpp: the clock, the display's vsync or the machine's own retrace, the sleep.
    int64_t clockNs() override;
    void waitForRetrace() override;
    void sleepUntil(int64_t deadlineNs);
    bool pacedByDisplay() const;
    void probeVsync();

    bool vsyncProbed = false;
    bool vsyncReal = false;
    int64_t vsyncPeriodNs = 0;
    int64_t lastPresentNs = 0;
    int shortPresents = 0;
    PeriodicDeadlines retrace; // the virtual retrace

    // report.cpp: the opt-in report (COPPERSTAR_REPORT names its file): start-up time, the
    // timer's ticks over the time the run's divisor was in force, presented frames.
    void timerRestarted(int64_t nowNs) override;
    void writeReport();

    std::string reportPath;
    bool reportWritten = false;
    int64_t firstPresentBootNs = -1; // CLOCK_BOOTTIME, the clock of the process start time
    int64_t runDivisorSinceNs = -1;
    int64_t runDivisorNs = 0;
    uint64_t runTicksAtStart = 0;
    uint64_t runTicks = 0;
    uint64_t presentedFrames = 0;
};

} // namespace copperstar
