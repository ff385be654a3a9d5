// The host machine: the program's PC on a desktop, through SDL2. A window titled "copperstar"
// shows the 320×200 frame through the 256-entry colour table in the 4:3 shape of the original
// display. The operations and the PC model behind them are PcMachine's, and what every windowed
// host does is WindowedMachine's; all run on the program's thread. This host supplies the
// steady clock that drives the timer and the sleep on it, the window's key events (taken at
// every safe point and turned into scan codes), the display and its two drawing paths, and the
// display's vsync where it paces the frames. There are no other threads.
// COPPERSTAR_REPORT=<file> makes it write a few figures of the run there at exit (start-up time,
// timer ticks, frames); nothing else changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/frame_buffer.h"
#include "machine/console_text.h"
#include "windowed/options.h"
#include "windowed/software_screen.h"
#include "windowed/windowed_machine.h"

#include <SDL_rect.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;
struct SDL_SysWMmsg;
struct SDL_WindowEvent;

namespace copperstar {

// SIGINT, SIGTERM and SIGHUP stand for a quit request from the call until the process exits
// (each one that was ignored when the program started stays ignored); SIGPIPE and SIGXFSZ are
// ignored, so that a failed write is reported. A quit signal that comes before the machine is
// open is kept and taken at its first safe point. Called first thing in main.
void takeOverQuitSignals();

class DesktopMachine final : public WindowedMachine {
  public:
    // options: fullscreen, the first window's size, square pixels (the command line's).
    explicit DesktopMachine(const HostOptions& options = {});
    ~DesktopMachine() override;
    DesktopMachine(const DesktopMachine&) = delete;
    DesktopMachine& operator=(const DesktopMachine&) = delete;

    // Standard output was closed when the program started (it is the null device now): the
    // console's text is reported as not written.
    void noteOutputClosed();

    // Screen-saver mode: the intro drawn into window, an X window another program made (or the
    // root window), at its size, following its resizes; no window of its own, no keys, the
    // pointer left as it is, no closing text; the window destroyed ends it with status 0.
    void drawIntoForeignWindow(unsigned long window);

  private:
    struct ForeignState {
        bool on = false;
        unsigned long window = 0;
    } foreignState;

    // The machine's parts, one job each. Each part's state is one record, written only by the
    // file named with it; the others read it and ask that file's routines for any change.

    // desktop_machine.cpp: opening (SDL video, the window and its renderer), closing, the
    // console.
    bool open() override;
    void close();
    void writeConsole(const uint8_t* text) override;
    void endProgram() override;
    // The closing text not written, or the display lost (the intro then ended through its
    // shutdown as on a quit request).
    bool endedBadly() override {
        return consoleState.failed || (watchState.lost && !watchState.foreignWindowGone);
    }

    ConsoleCharset charset; // the closing text's characters, from the locale
    struct ConsoleState {
        bool opened = false;
        bool written = false;      // console text has been written (or tried)
        bool failed = false;       // it could not be written: said once on standard error
        bool outputClosed = false; // standard output was closed when the program started
    } consoleState;

    // display.cpp: the window, its renderer or surface, its size and place, its events.
    bool openDisplay();
    void closeDisplay();
    void planWindow();
    bool createWindow();
    bool createForeignWindow();
    void showWindow();
    void windowEvent(const SDL_WindowEvent& event);
    void fitWindowToDecorations();
    void limitWindowSize();
    bool windowFits() const;
    bool takeWindowSurface();
    bool useWindowSurface();
    void switchToWindowSurface();
    struct DisplayState {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        int firstWidth = 960; // the first window's size, fitted to the display
        int firstHeight = 720;
        int displayIndex = 0;               // SDL's index of the display the window opens on
        SDL_Rect usableArea{};              // that display's usable area (0x0: not known)
        int maxWindowWidth = windowMaxSide; // what the display and the renderer can show
        int maxWindowHeight = windowMaxSide;
        int maxPrescaleFactor = 1; // the renderer's largest target; 0: it has no targets
        bool surfaceOnly = false;  // no graphics hardware: the machine's own scaler draws
        bool shown = false;
        bool minimized = false;
    } displayState;

    // window_placement.cpp: fullscreen on and off, and what a window manager would do with
    // that request where none runs.
    void startPlacement();
    bool inFullscreen() override { return placementState.fullscreen; }
    void setFullscreen(bool on) override;
    void placeWithoutWindowManager();
    struct PlacementState {
        bool fullscreen = false;
        int windowedWidth = 0; // the window's size before it went fullscreen (0: the first size)
        int windowedHeight = 0;
    } placementState;

    // display_loss.cpp: a broken connection or a destroyed window, noted instead of ending the
    // process inside the X library.
    void watchDisplay();
    bool checkDisplay(); // false once the display is lost
    void takeSystemEvent(const SDL_SysWMmsg& message);
    struct WatchState {
        bool watching = false;
        bool lost = false;
        bool foreignWindowGone = false; // screen-saver mode: the window it drew in was destroyed
    } watchState;

    // screen.cpp: the machine's screen (its mode, colours and video memory, kept by
    // WindowedMachine) and its showing through the drawing path the display chose.
    void showMode(uint8_t mode) override;
    bool pictureVisible() override;
    void showScreen() override;
    void redrawWhole() { screen.fullRedraw = true; }

    // renderer_path.cpp: the screen through SDL's renderer, on graphics hardware.
    bool createTextures();
    void destroyTextures();
    void forgetTextures();
    void drawScreen();
    bool drawNearest(const SDL_Rect& content);
    struct RendererState {
        SDL_Texture* screenTexture = nullptr;    // 320×200, streamed, nearest
        SDL_Texture* prescaledTexture = nullptr; // 320·f × 200·f render target, linear
        int prescaleFactor = 0;
        SDL_Texture* nearestTexture = nullptr; // nearest: the columns widened, W x 200
        int nearestTextureWidth = 0;
    } rendererState;

    // surface_path.cpp: without graphics hardware, the machine's own scaler into the window's
    // surface, redrawing only what changed.
    void drawSurface();
    struct SurfaceState {
        SDL_Surface* surface = nullptr;
        int width = 0;
        int height = 0;
        SoftwareScreen drawer;
        std::array<uint32_t, paletteEntries> colours{}; // in the surface's pixel format
    } surfaceState;

    // input.cpp: the window's events and the quit signals, at every safe point; the pointer,
    // fullscreen and the screenshot's file as WindowedMachine asks for them.
    void takeKeys() override;
    void pumpEvents();
    void handleEvent(const SDL_Event& event);
    bool windowShown() override;
    void setPointerHidden(bool hidden) override;
    NewFile createNewFile(const std::string& path, const std::vector<uint8_t>& bytes) override;

    // pacing.cpp: the steady clock and the sleep, the display's vsync where it paces.
    int64_t steadyNs() override;
    void sleepUntil(int64_t deadlineNs) override;
    bool probeDisplayRetrace() override;
    void notePresent();
    struct PacingState {
        int64_t vsyncPeriodNs = 0;
        int64_t lastPresentNs = 0;
        int shortPresents = 0;
    } pacingState;

    // report.cpp: the opt-in report's file (COPPERSTAR_REPORT names it) and the process's start.
    void startReport();
    std::FILE* openReportFile() override;
    int64_t sinceProcessStartNs() override;
    std::string reportPath;
};

} // namespace copperstar
