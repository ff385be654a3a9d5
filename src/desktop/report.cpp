// The desktop host's opt-in report (COPPERSTAR_REPORT=<file>): the start-up time, then what
// every windowed host reports (WindowedMachine::writeReportLines).
#include "desktop/desktop_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "desktop/host_parts.h"

namespace copperstar {

int64_t bootClockNs() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {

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

} // namespace

// The report is asked for by COPPERSTAR_REPORT, read when the machine is made.
void DesktopMachine::startReport() {
    if (const char* path = std::getenv("COPPERSTAR_REPORT"); path != nullptr) {
        reportState.path = path;
        reportAsked = !reportState.path.empty();
    }
}

// A frame shown in graphics mode: the first one's time is the start-up's end; the tick it
// names, where the window shows it.
void DesktopMachine::noteFramePresented() {
    if (reportState.firstPresentBootNs < 0)
        reportState.firstPresentBootNs = bootClockNs();
    framePresented(displayState.shown && !displayState.minimized);
}

void DesktopMachine::writeReport() {
    if (reportState.path.empty() || reportState.written)
        return;
    reportState.written = true;
    std::FILE* f = std::fopen(reportState.path.c_str(), "w");
    if (f == nullptr)
        return;
    const int64_t start = processStartBootNs();
    if (reportState.firstPresentBootNs >= 0 && start >= 0) {
        const int64_t us = (reportState.firstPresentBootNs - start) / 1000;
        std::fprintf(f, "startup_ms %lld.%03lld\n", static_cast<long long>(us / 1000),
                     static_cast<long long>(us % 1000));
    }
    writeReportLines(f);
    std::fclose(f);
}

} // namespace copperstar
