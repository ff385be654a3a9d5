// The desktop host: opening and closing, and the console.
#include "desktop/host_machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "desktop/host_parts.h"
#include "platform/console_text.h"

namespace copperstar {

HostMachine::HostMachine(const DesktopOptions& options) : options(options) {
    if (const char* path = std::getenv("COPPERSTAR_REPORT"); path != nullptr)
        reportPath = path;
}

HostMachine::~HostMachine() {
    close();
}

bool HostMachine::open() {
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
}

// The console is standard output. Text after a Ctrl+C on the terminal starts on a line of its
// own, not after the ^C it echoed. A failed write (a full disk, a closed pipe) is one line on
// standard error, and the program then exits with status 1 (consoleFailed()).
void HostMachine::writeConsole(const uint8_t* text) {
    std::string utf8;
    if (!consoleWritten && interruptedByTerminal() && isatty(STDOUT_FILENO) == 1)
        utf8 += '\n';
    consoleWritten = true;
    appendConsoleText(text, utf8);
    if (writeFailed)
        return;
    errno = 0;
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size() &&
                         std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (written)
        return;
    const int error = errno;
    writeFailed = true;
    std::fprintf(stderr, "copperstar: cannot write to standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
}

void HostMachine::endProgram() {
    std::fflush(stdout);
    close();
}

} // namespace copperstar
