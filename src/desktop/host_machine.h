// The host machine: the program's PC on a desktop, through SDL2. A window titled "copperstar"
// shows the 320×200 frame through the 256-entry colour table in the 4:3 shape of the original
// display; the PC model behind it (vectors, timer, interrupt controller, keyboard controller)
// runs on the program's thread: at every operation the machine counts the timer periods that
// have passed on a steady clock and delivers the interrupts that are due; once a frame, when the
// program waits for the retrace, it sleeps until then and turns SDL's key events into scan
// codes. There are no other threads. COPPERSTAR_REPORT=<file> makes it write a few figures of
// the run there at exit (start-up time, timer ticks, frames); nothing else changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "data/frame_buffer.h"
#include "desktop/screen_scaler.h"
#include "platform/deadlines.h"
#include "platform/pc_machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

namespace copperstar {

class HostMachine final : public PcMachine {
  public:
    HostMachine();
    ~HostMachine() override;
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    // Opens the display: SDL video, the window (hidden until the program sets mode 13h) and
    // its renderer, and takes over SIGINT and SIGTERM. false when there is no display; the
    // cause is then in failure(), as one line.
    bool open();
    const std::string& failure() const { return failureText; }

  private:
    // The host's part of the machine services (see PcMachine).
    int64_t clockNs() override;
    void takeKeys() override;
    void showMode(uint8_t mode) override;
    void showPalette() override;
    void waitForRetrace() override;
    void showFrame(const uint8_t* frame) override;
    void writeConsole(const uint8_t* text) override;
    void endProgram() override;
    void timerRestarted(int64_t nowNs) override;

    void pumpEvents();
    void handleEvent(const SDL_Event& event);
    void requestQuit();
    void sleepUntil(int64_t deadlineNs);
    void takeFrame(const uint8_t* frame);
    void writeReport();
    bool pacedByDisplay() const;
    void probeVsync();
    bool createWindow();
    bool takeWindowSurface();
    bool useWindowSurface();
    void switchToWindowSurface();
    void drawScreen();
    void drawSurface();
    void showScreen();
    bool createTextures();
    void destroyTextures();
    void close();

    std::string failureText;
    bool opened = false;

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screenTexture = nullptr;    // 320×200, streamed, nearest
    SDL_Texture* prescaledTexture = nullptr; // 320·f × 200·f render target, linear
    int prescaleFactor = 0;
    // Without graphics hardware: the machine's own scaler into the window's surface, redrawing
    // only what changed.
    bool surfaceOnly = false;
    SDL_Surface* surface = nullptr;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    bool fullRedraw = true;
    bool coloursChanged = true;
    ScreenScaler scaler;
    std::array<ChangedRow, screenHeight>
        changedRows{}; // what changed in videoMemory since it was drawn
    std::array<PixelRect, 48> bands{};
    std::array<uint32_t, 256> surfaceColours{};
    int maxPrescaleFactor = 1;
    bool shown = false;
    bool minimized = false;
    bool fullscreen = false;
    uint16_t swallowedKey = 0; // the Enter of an Alt+Enter, whose release is not passed on

    // The retrace: the display's own where the renderer waits for it, otherwise virtual.
    bool vsyncProbed = false;
    bool vsyncReal = false;
    int64_t vsyncPeriodNs = 0;
    int64_t lastPresentNs = 0;
    int shortPresents = 0;

    PeriodicDeadlines retrace; // the virtual retrace

    bool frameLoopSeen = false; // the program has waited for its first retrace
    bool quitBeforeLoop = false;

    // The opt-in report (COPPERSTAR_REPORT names its file): start-up time, the timer's ticks
    // over the time the run's divisor was in force, presented frames.
    std::string reportPath;
    bool reportWritten = false;
    int64_t firstPresentBootNs = -1; // CLOCK_BOOTTIME, the clock of the process start time
    int64_t runDivisorSinceNs = -1;
    int64_t runDivisorNs = 0;
    uint64_t runTicksAtStart = 0;
    uint64_t runTicks = 0;
    uint64_t presentedFrames = 0;

    std::array<uint8_t, frameBufferBytes> videoMemory{};
    std::array<uint32_t, paletteEntries> colours{}; // the DAC widened to ARGB8888
};

} // namespace copperstar
