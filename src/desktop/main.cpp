// Program entry on the desktop: the command line, then the program on the SDL host machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "desktop/config_open.h"
#include "desktop/desktop_machine.h"
#include "frame/program.h"
#include "windowed/start_up.h"

namespace {

// Descriptors 0-2 that are closed are opened on /dev/null, before anything else opens a file or
// a connection: otherwise the display connection could become standard output, and the
// closing text would be written into it. True when standard output was one of them: what is
// written there then goes nowhere, and is reported as not written.
bool openClosedStandardStreams() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        outputClosed = outputClosed || fd == STDOUT_FILENO;
        const int opened = open("/dev/null", O_RDWR);
        if (opened == -1)
            break;        // nothing better to do: the descriptors stay closed
        if (opened > 2) { // cannot happen while fd is free, but never keep a stray descriptor
            close(opened);
            break;
        }
    }
    return outputClosed;
}

// Where the desktop program writes at start and finds its settings file. --help and --version
// are checked as the GNU tools do: a failed write (a full disk, a closed pipe) or a closed
// standard output is one line on standard error and status 1.
struct DesktopStartUp final : copperstar::StartUpSystem {
    bool outputClosed = false;
    int writeOut(const std::string& text, const char* what) override {
        if (outputClosed) {
            sayLine(std::string("cannot write the ") + what + ": standard output is closed");
            return 1;
        }
        const int error = copperstar::writeStandardOutput(text.data(), text.size());
        if (error != 0)
            sayLine(std::string("cannot write to standard output: ") + std::strerror(error));
        return error != 0 ? 1 : 0;
    }
    void sayLine(const std::string& line) override {
        std::fprintf(stderr, "copperstar: %s\n", line.c_str());
    }
    std::string defaultSettingsPath() override {
        return copperstar::defaultConfigPath(std::getenv("XDG_CONFIG_HOME"), home());
    }
    const char* home() override { return std::getenv("HOME"); }
};

// What --help says of the desktop program's settings file and its ways of ending.
const copperstar::HostHelpText desktopHelp = {
    "$XDG_CONFIG_HOME/copperstar/copperstar.conf (~/.config/copperstar/copperstar.conf where "
    "XDG_CONFIG_HOME is not set)",
    "Closing the window, Ctrl+C, SIGTERM and SIGHUP",
};

} // namespace

int main(int argc, char** argv) {
    copperstar::takeOverQuitSignals();
    const bool outputClosed = openClosedStandardStreams();

    DesktopStartUp system;
    system.outputClosed = outputClosed;
    const copperstar::StartUp start = copperstar::startUp(
        argc, argv, desktopHelp, system, copperstar::loadConfigTextWithoutBlocking);
    if (!start.run)
        return start.status;

    // What the command line asked for: fullscreen, the window's size, square pixels.
    copperstar::DesktopMachine machine(start.parse.options);
    if (outputClosed)
        machine.noteOutputClosed();
    if (!machine.open()) {
        std::fprintf(stderr, "copperstar: %s\n", machine.failure().c_str());
        return 1;
    }
    static copperstar::ProgramState state; // large: not on the stack
    const int status = copperstar::runProgram(machine, state);
    return status == 0 && (machine.consoleFailed() || machine.lostDisplay()) ? 1 : status;
}
