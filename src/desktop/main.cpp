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
#include "machine/console_text.h"
#include "windowed/config_file.h"
#include "windowed/options.h"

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

// Writes text to standard output and checks that it arrived, as the GNU tools do: a failed
// write (a full disk, a closed pipe) or a closed standard output is one line on standard error
// and status 1.
int writeOut(const std::string& text, const char* what, bool outputClosed) {
    if (outputClosed) {
        std::fprintf(stderr, "copperstar: cannot write the %s: standard output is closed\n", what);
        return 1;
    }
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (written && !std::ferror(stdout))
        return 0;
    const int error = errno;
    std::fprintf(stderr, "copperstar: cannot write to standard output: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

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

    copperstar::NativeParse parse = copperstar::parseNativeOptions(argc, argv);
    switch (parse.action) {
    case copperstar::NativeAction::help:
        return writeOut(copperstar::nativeHelpText(desktopHelp), "help", outputClosed);
    case copperstar::NativeAction::version:
        return writeOut(copperstar::nativeVersionText(), "version", outputClosed);
    case copperstar::NativeAction::usageError:
        std::fprintf(stderr, "copperstar: %s\nTry 'copperstar --help' for more information.\n",
                     parse.error.c_str());
        return 2;
    case copperstar::NativeAction::run:
        break;
    }

    // The settings file, then the command line over it.
    if (!parse.noConfig) {
        const char* home = std::getenv("HOME");
        const std::string path =
            !parse.configPath.empty()
                ? parse.configPath
                : copperstar::defaultConfigPath(std::getenv("XDG_CONFIG_HOME"), home);
        copperstar::HostOptions settings;
        if (!path.empty()) {
            const copperstar::ConfigRead read = copperstar::readConfigFile(
                path, home, settings, copperstar::loadConfigTextWithoutBlocking);
            for (const std::string& warning : read.warnings)
                std::fprintf(stderr, "copperstar: %s\n", warning.c_str());
            // A file the command line names must be there; the default one may be missing.
            if (read.error != 0 && (!parse.configPath.empty() || read.error != ENOENT)) {
                std::fprintf(stderr, "copperstar: cannot read %s: %s\n",
                             copperstar::escapeForTerminal(path).c_str(),
                             std::strerror(read.error));
                if (!parse.configPath.empty())
                    return 1;
            }
        }
        parse = copperstar::parseNativeOptions(argc, argv, settings);
    }

    // What the command line asked for: fullscreen, the window's size, square pixels.
    copperstar::DesktopMachine machine(parse.options);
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
