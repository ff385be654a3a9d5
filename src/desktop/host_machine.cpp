// The desktop host: opening and closing, and the console.
#include "desktop/host_machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/host_parts.h"
#include "platform/console_text.h"

namespace copperstar {

HostMachine::HostMachine() {
    if (const char* path = std::getenv("COPPERSTAR_REPORT"); path != nullptr)
        reportPath = path;
}

HostMachine::~HostMachine() {
    close();
}

bool HostMachine::open() {
    takeOverQuitSignals();
    opened = true;
    if (!openDisplay()) {
        close();
        return false;
    }
    startClock();
    retrace = retraceDeadlines(steadyClockNs());
    return true;
}

void HostMachine::close() {
    writeReport();
    if (!opened)
        return;
    opened = false;
    closeDisplay();
    giveBackQuitSignals();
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

} // namespace copperstar
