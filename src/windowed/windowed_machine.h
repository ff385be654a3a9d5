// What every windowed PC host does (the desktop's SDL window, the Windows program's own),
// written once over the few things its system supplies: a steady clock and a sleep on it,
// whether the display's own retrace can pace the frames (and a wait for it where the system
// waits before its present), whether its window shows the picture and the drawing of it, the
// pointer shown or hidden, fullscreen asked and turned over, a new file created and written,
// the report's file, a line said on standard error. The system translates its key events into
// WindowKey records.
//
// What it does with them: the machine's clock (the steady clock held back by the late wake
// for the last retrace), the wait for the virtual retrace at 70.086 Hz or the display's (asked
// once, with presentsPace's timed presents), a quit request made before the frame loop made
// again when it begins, the palette widened and each frame shown (in the host's time, not the
// machine's), the tick each frame shown names (for the screenshot key and the opt-in report),
// the host's own keys (Alt+Enter, F12 and Ctrl+F5), the screenshot key's file and its
// messages, the pointer hidden over a still picture, the report's figures and its file, and the
// exit status after the program's. The screen's state (video memory, colours, what changed) is
// kept here too, for the software drawing of software_screen.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/frame_buffer.h"
#include "frame/program.h"
#include "machine/deadlines.h"
#include "machine/pc_machine.h"
#include "picture/screen_scaler.h"
#include "windowed/options.h"
#include "windowed/present_probe.h"
#include "windowed/tick_record.h"

namespace copperstar {

// A new file's creation, as the system answered it.
struct NewFile {
    enum class Outcome : uint8_t { written, exists, failed };
    Outcome outcome = Outcome::failed;
    std::string error; // the system's words for what went wrong (exists and failed)
};

// The machine's screen as the program set it, and what changed since the window showed it.
struct WindowedScreen {
    std::array<uint8_t, frameBufferBytes> videoMemory{};
    std::array<uint32_t, paletteEntries> colours{}; // the DAC widened to ARGB8888
    bool coloursChanged = true; // since the host last took them (a surface's own format)
    std::array<ChangedRow, screenHeight> changedRows{}; // what changed since it was drawn
    bool fullRedraw = true; // the window is drawn whole again (shown, exposed, resized)
};

// A key event of the window, as the system names it: its own code (which of the two Enters),
// what it is to the host, and the state of Alt and Ctrl with it.
struct WindowKey {
    enum class Role : uint8_t { other, enter, f5, f12 };
    Role role = Role::other;
    uint16_t code = 0; // the system's code of the key, not 0
    bool pressed = false;
    bool repeat = false; // a held key's repeated press
    bool alt = false;
    bool ctrl = false;
};

// A pointer hides once it has not moved for this long.
constexpr int64_t pointerIdleNs = 2'000'000'000;

class WindowedMachine : public PcMachine {
  public:
    // Opens the window and runs the program on this machine: the process's exit status. 1
    // where the window could not open (its cause said, sayFailure) or where the program ended
    // well but the run did not (endedBadly: said on standard error already).
    int openAndRun(ProgramState& state);

  protected:
    explicit WindowedMachine(const HostOptions& options) : options(options) {}

    // What the system supplies.
    virtual int64_t steadyNs() = 0; // the steady clock of every deadline, in nanoseconds
    // Sleeps until deadlineNs of that clock (the system may take its events meanwhile).
    virtual void sleepUntil(int64_t deadlineNs) = 0;
    // Whether the display's own retrace can pace the frames (presentsPace), asked once when
    // the window first shows the picture; otherwise the machine's own retrace does.
    virtual bool probeDisplayRetrace() = 0;
    // Waits for the display's retrace where the system waits before its present (false: it
    // could not); where the present that follows waits, nothing.
    virtual bool waitForDisplayRetrace() { return true; }
    // True while the window shows the picture (shown, not minimized).
    virtual bool pictureVisible() = 0;
    // Draws the screen's state (screen) into the window now, whole or what changed.
    virtual void showScreen() = 0;
    // The window is on the screen (perhaps minimized); it covers the display in fullscreen.
    virtual bool windowShown() = 0;
    virtual bool inFullscreen() = 0;
    virtual void setFullscreen(bool on) = 0;
    virtual void setPointerHidden(bool hidden) = 0;
    // Creates the file at path, never over one that exists, and writes bytes into it whole;
    // a file that could not be written whole is removed again.
    virtual NewFile createNewFile(const std::string& path, const std::vector<uint8_t>& bytes) = 0;
    // One line on standard error, after "copperstar: ".
    virtual void sayLine(const std::string& line);
    // The window: opened (hidden until the program sets mode 13h), or false with the cause in
    // failureText, as one line, which sayFailure says.
    virtual bool open() = 0;
    virtual void sayFailure(const std::string& line) { sayLine(line); }
    // The program on this machine: its exit status.
    virtual int run(ProgramState& state) { return runProgram(*this, state); }
    // The closing text could not be written, or the display was lost while the intro ran.
    virtual bool endedBadly() = 0;
    // The report's file (COPPERSTAR_REPORT's) opened for writing; nullptr where it cannot be.
    virtual std::FILE* openReportFile() { return nullptr; }
    // How long ago the process started, where the system can tell (else -1).
    virtual int64_t sinceProcessStartNs() { return -1; }

    // What every windowed host does with them.
    int64_t clockNs() final;
    void waitForRetrace() final;
    void observe(Operation op, uint32_t first, uint32_t second) final;
    // The machine's own retrace starts now.
    void startPacing();
    // probeDisplayRetrace, the first time; after that the display's retrace paces every frame
    // while the picture is visible, until the system finds that it no longer does.
    void probeDisplayRetraceOnce();
    bool displayPaces() const { return pacing.displayPaces; }
    void displayStopsPacing() { pacing.displayPaces = false; }
    // Closing the window and the quit signals: the PC model's quit request.
    void requestQuit();
    bool frameLoopBegun() const { return pacing.frameLoopSeen; }
    // The mode set clears the screen.
    void clearScreen();
    // A palette widens the DAC into screen.colours; the window is drawn whole again.
    void showPalette() final;
    // The program's frame into the video memory (takeShownFrame), and in graphics mode to a
    // visible window (showScreen, frameShowingTook), counted by the report (framePresented).
    void showFrame(const uint8_t* frame) final;
    // The frame now shown names the tick of the angles it was drawn from.
    void takeShownFrame(const uint8_t* frame);
    // Whether the display's refresh of periodNs paces present (a present of a cleared screen, or
    // a wait for the compositor's frame; false: the system could not make it), timed over
    // PresentProbe's few calls with a safe point after each.
    template <class Present> bool presentsPace(int64_t periodNs, Present present) {
        PresentProbe probe{};
        probe.periodNs = periodNs;
        for (int i = 0; i < PresentProbe::presents; ++i) {
            if (!present())
                return false;
            notePresentTime(probe, steadyNs());
            safePoint();
        }
        return presentsWaitForRefresh(probe);
    }
    // The frame after the machine's own retrace was shown from startNs until now.
    void frameShowingTook(int64_t startNs);
    // The opt-in report (COPPERSTAR_REPORT): a frame in graphics mode was presented (shown:
    // it reached the window, whose tick the report notes); the timer's ticks over the time the
    // run's own divisor is in force; the report's lines (after the system's own) into file.
    void framePresented(bool shown);
    void timerRestarted(int64_t nowNs) final;
    void writeReportLines(std::FILE* file);
    // The report into openReportFile, once, where it was asked for: the start-up's time (to
    // the first frame presented, where the system tells the process's start), then the lines.
    void writeReport();
    // The host's own keys, which the intro never sees (neither their presses, their repeats nor
    // their releases): Alt+Enter, fullscreen on and off; F12, and Ctrl+F5 as in DOSBox, the
    // screenshot key. True where the key was one of them.
    bool takeHostKey(const WindowKey& key);
    // The screenshot key: the frame being shown into a new file; one line either way.
    void takeScreenshot();
    // The pointer: moved now (shown again at once); hidden in fullscreen and, in a shown
    // window, once still (updatePointer, at every safe point).
    void pointerMoved();
    void updatePointer();
    bool pointerHidden() const { return pointer.hidden; }

    HostOptions options;
    std::string failureText; // why the window could not open
    WindowedScreen screen;
    bool reportAsked = false; // COPPERSTAR_REPORT names the report's file

  private:
    struct Pacing {
        PeriodicDeadlines retrace;  // the virtual retrace
        RetraceLag lag;             // how far clockNs stands behind the steady clock
        bool frameLoopSeen = false; // the program has waited for its first retrace
        bool displayProbed = false;
        bool displayPaces = false;
        bool quitBeforeLoop = false;
    } pacing;
    struct ShownTick {
        uint64_t drawn = 0; // the program's timer ticks before the last frame's angles were taken
        bool drawnKnown = false;
        uint64_t shown = 0; // the same for the frame being shown
        bool shownKnown = false;
    } tick;
    struct Pointer {
        int64_t lastMotionNs = 0;
        bool hidden = false;
    } pointer;
    struct HostKeys {
        uint16_t swallowedEnter = 0;   // the Enter of an Alt+Enter, whose release is not passed on
        bool screenshotF5Held = false; // the F5 of a Ctrl+F5, whose release is not passed on
    } hostKeys;
    struct Report {
        int64_t runDivisorSinceNs = -1;
        int64_t runDivisorNs = 0;
        uint64_t runTicksAtStart = 0;
        uint64_t runTicks = 0;
        uint64_t presentedFrames = 0;
        int64_t startUpNs = -1; // from the process's start to the first frame presented
        bool written = false;
        TickRecord ticksShown;
    } report;
    void runDivisorEnds(int64_t nowNs);
};

} // namespace copperstar
