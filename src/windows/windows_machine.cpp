// The Windows machine: opening and closing.
#include "windows/windows_machine.h"

#include <timeapi.h>

#include "windows/host_parts.h"

// Windows 10 1803's high-resolution waitable timer, where the headers predate it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace copperstar {

WindowsMachine::WindowsMachine(const HostOptions& options, ConsoleKind console)
    : WindowedMachine(options), consoleKind(console) {}

WindowsMachine::~WindowsMachine() {
    close();
}

bool WindowsMachine::open() {
    opened = true;
    startReport();
    // A waitable timer of high resolution where Windows has one (Windows 10 1803 on), else the
    // system's timer period set to 1 ms for the run, so that a sleep ends near its deadline.
    timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                   TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        timerPeriodSet = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
    // Wine is told by its ntdll's own export.
    timeoutsAsFine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (timer == nullptr) {
        failureText = "cannot make a timer (error " + std::to_string(GetLastError()) + ")";
        close();
        return false;
    }
    if (!createWindow()) {
        close();
        return false;
    }
    startClock();
    startPacing();
    return true;
}

void WindowsMachine::close() {
    if (!opened)
        return;
    opened = false;
    destroyWindow();
    if (timer != nullptr)
        CloseHandle(timer);
    timer = nullptr;
    if (timerPeriodSet)
        timeEndPeriod(1);
    timerPeriodSet = false;
}

// The end of the program: on the text screen the closing text stays until a key or the window's
// close; then the window goes.
void WindowsMachine::endProgram() {
    writeReport();
    std::fflush(stdout);
    if (consoleKind == ConsoleKind::screen && !screenText.empty())
        showTextScreen();
    close();
    consoleProgramEnded(); // a console's close may end the process now
}

} // namespace copperstar
