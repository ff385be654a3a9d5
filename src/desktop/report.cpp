// The desktop host's opt-in report (COPPERSTAR_REPORT=<file>): its file, and the process's
// start for the start-up time (the report itself is WindowedMachine::writeReport).
#include "desktop/desktop_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace copperstar {

namespace {

// CLOCK_BOOTTIME, the clock of the process start time.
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

} // namespace

// The report is asked for by COPPERSTAR_REPORT, read when the machine is made.
void DesktopMachine::startReport() {
    if (const char* path = std::getenv("COPPERSTAR_REPORT"); path != nullptr) {
        reportPath = path;
        reportAsked = !reportPath.empty();
    }
}

std::FILE* DesktopMachine::openReportFile() {
    return std::fopen(reportPath.c_str(), "w");
}

int64_t DesktopMachine::sinceProcessStartNs() {
    const int64_t now = bootClockNs();
    const int64_t start = processStartBootNs();
    return start >= 0 ? now - start : -1;
}

} // namespace copperstar
