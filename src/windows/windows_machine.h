// The Windows machine: the program's PC on Windows, through Win32 itself. A window titled
// "copperstar" shows the 320×200 frame through the 256-entry colour table in the 4:3 shape of
// the original display, scaled on the processor by the machine's own scaler into a DIB section
// and sent to the window with GDI, only the rows that changed. The operations and the PC model
// behind them are PcMachine's, and what every windowed host does is WindowedMachine's; all run
// on the program's thread. This host supplies the performance counter that drives the timer
// and the sleep on it, the window's key messages (their scan codes, taken at every safe point),
// the window, the wait for the compositor's frame where it paces, and the console. The only other
// thread is the console's control handler, which sets a flag that the next safe point reads.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/program.h"
#include "windowed/options.h"
#include "windowed/software_screen.h"
#include "windowed/windowed_machine.h"

namespace copperstar {

// Where the closing text goes, decided once at start.
enum class ConsoleKind {
    console, // a console the program shares with the shell that started it: written as UTF-16
    stream,  // standard output redirected to a file or a pipe: UTF-8 bytes
    screen,  // no console (started from Explorer): the window shows it on the text screen
};

// The console: which kind, and the console's control events (Ctrl+C, Ctrl+Break, its window
// closed, log-off, shutdown) taken over as quit requests. A console that was made for this
// program alone (a double-click in Explorer) is let go at once, so that none stays open. Called
// first thing in main.
ConsoleKind takeOverConsole();
// One line on standard error, or in a dialog where there is no console.
void reportFailure(ConsoleKind kind, const std::string& line);
// The steady clock of every deadline: the performance counter, in nanoseconds.
int64_t steadyClockNs();

class WindowsMachine final : public WindowedMachine {
  public:
    WindowsMachine(const HostOptions& options, ConsoleKind console);
    ~WindowsMachine() override;
    WindowsMachine(const WindowsMachine&) = delete;
    WindowsMachine& operator=(const WindowsMachine&) = delete;

    // The window procedure's way back to the machine.
    LRESULT handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // F12's folder (the default one) is made before the first screenshot is saved into it.
    void makeScreenshotFolderOnFirstUse(std::string folder) { folderToMake = std::move(folder); }

    // The screen saver (screen_saver.cpp): /s, fullscreen until a key, a click or a move of the
    // pointer; /p, drawn into a child of parent until it goes. No closing text in either.
    struct ScreenSaver {
        enum class Mode : uint8_t { none, fullscreen, preview };
        Mode mode = Mode::none;
        HWND parent = nullptr;
    };
    void showAsScreenSaver(const ScreenSaver& asked);

  private:
    // screen_saver.cpp: the screen saver's window, its watch and its messages.
    bool createSaverWindow(); // false where its classes cannot be registered
    void watchScreenSaver();
    bool saverMessage(UINT message, WPARAM wParam, LRESULT& result);
    ScreenSaver saver;
    struct SaverState {
        POINT pointerStart{};      // fullscreen: where the pointer was when it began
        bool previewOwned = false; // the preview is an owned window over its parent, not a child
    } saverState;

    // windows_machine.cpp: opening (the timer, the window class and the window), closing.
    bool open() override;
    void close();
    void endProgram() override;
    // Where there is no console, in a message box.
    void sayFailure(const std::string& line) override { reportFailure(consoleKind, line); }
    // console.cpp: the running program's lines, on standard error and in the title for a while.
    void sayLine(const std::string& line) override;
    void endTitleNote();
    void sayNotes(const std::string& notes);
    static constexpr UINT_PTR titleNoteTimer = 1;
    static constexpr UINT titleNoteMs = 2000;

    ConsoleKind consoleKind;
    bool opened = false;

    // window.cpp: the window, its DIB section, the mode, the colours, the frame.
    bool createWindow();
    bool createIntroWindow(); // false where its class cannot be registered
    bool cannotOpenWindow();
    void destroyWindow();
    void placeFirstWindow(int& x, int& y, int& width, int& height);
    bool inFullscreen() override { return fullscreen; }
    void setFullscreen(bool on) override;
    void refit();
    void dpiChanged(int dpi, const RECT& suggested);
    bool resizeCanvas();
    void showMode(uint8_t mode) override;
    bool pictureVisible() override;
    void showScreen() override;
    void sendToWindow(int x, int y, int width, int height);
    void paint();

    HWND window = nullptr;
    HDC windowDc = nullptr;
    HDC canvasDc = nullptr;
    HBITMAP canvasBitmap = nullptr;
    HGDIOBJ canvasOld = nullptr;
    uint32_t* canvas = nullptr; // top-down 32-bit pixels, canvasWidth wide
    int canvasWidth = 0;
    int canvasHeight = 0;
    bool shown = false;
    bool minimized = false;
    bool fullscreen = false;
    WINDOWPLACEMENT windowedPlacement{};
    LONG_PTR windowedStyle = 0;
    int currentDpi = 96; // of the monitor the window is on
    SoftwareScreen drawer;

    // input.cpp: the key messages, the host's own keys, quit requests, the screenshot.
    // The program runs on a fiber of its own and the window's messages are taken on the
    // thread's first fiber, between the program's safe points: so that when the session ends,
    // the handler of that message can let the program run through its shutdown before it
    // answers, after which Windows may end the process.
    int run(ProgramState& state) override;
    void takeKeys() override;
    void pumpMessages();
    void keyMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void yieldToMessages();
    void finishBeforeSessionEnds();
    static void WINAPI programEntry(void* machine);

    void* mainFiber = nullptr;    // the thread's first fiber: the window's messages
    void* programFiber = nullptr; // the program's
    ProgramState* programState = nullptr;
    int programStatus = 0;
    bool programDone = false;
    bool inProgram = false; // the program's fiber runs (else the first fiber)
    bool windowShown() override { return window != nullptr && shown; }
    void setPointerHidden(bool hidden) override;
    NewFile createNewFile(const std::string& path, const std::vector<uint8_t>& bytes) override;
    std::string folderToMake; // made before the first screenshot, then empty

    static constexpr int64_t pumpIntervalNs = 1'000'000;
    int64_t lastPumpNs = 0;
    bool messagesWaiting = false; // the wait saw a message arrive: taken at the next safe point

    // pacing.cpp: the performance counter, the sleep on it, the compositor's frame where it
    // paces.
    int64_t steadyNs() override;
    void sleepUntil(int64_t deadlineNs) override;
    bool probeDisplayRetrace() override;
    bool waitForDisplayRetrace() override;

    HANDLE timer = nullptr;
    bool timerPeriodSet = false;
    bool timeoutsAsFine = false; // Wine: a wait's timeout is as fine as the timer
    DWORD waitForDeadline(int64_t left);

    // report.cpp: the opt-in report's file (COPPERSTAR_REPORT names it).
    void startReport();
    std::FILE* openReportFile() override;

    std::wstring reportPath; // empty: no report

    // console.cpp: the closing text, on the console, in the stream or on the text screen.
    void writeConsole(const uint8_t* text) override;
    void showTextScreen();
    void drawTextScreen(HDC dc, const RECT& area);

    bool writeFailed = false;
    bool endedBadly() override { return writeFailed; }
    std::wstring screenText; // what the text screen shows, lines separated by '\n'
    bool textScreenOpen = false;
    bool textScreenDone = false;
};

} // namespace copperstar
