/*
 * Turns the command line and settings file into the options to run with, or into an exit status.
 * The command line is parsed twice: first for the action and the file to read, then over that
 * file's settings. The writers below turn a failed write to standard output into an errno value or
 * a message.
 */
#include "windowed/start_up.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/console_text.h"
#include "windowed/quoting.h"

namespace copperstar {

StartUp startUp(int argc, char** argv, const HostHelpText& help, StartUpSystem& system,
                ConfigLoader load) {
    StartUp start;
    start.parse = parseHostOptions(argc, argv);
    switch (start.parse.action) {
    case HostAction::help:
        start.status = system.writeOut(hostHelpText(help), "help");
        return start;
    case HostAction::version:
        start.status = system.writeOut(hostVersionText(), "version");
        return start;
    case HostAction::usageError:
        system.sayLine(start.parse.error + "\nTry 'copperstar --help' for more information.");
        start.status = 2;
        return start;
    case HostAction::run:
        break;
    }
    // The settings file, then the command line over it.
    if (!start.parse.noConfig) {
        const bool named = !start.parse.configPath.empty();
        const std::string path = named ? start.parse.configPath : system.defaultSettingsPath();
        HostOptions settings;
        if (!path.empty()) {
            const ConfigRead read = readConfigFile(path, system.home(), settings, load);
            for (const std::string& warning : read.warnings)
                system.sayLine(warning);
            // A missing default file passes silently, and other errors on it are only reported; a
            // file named by --config must be readable, or the start ends with status 1.
            if (read.error != 0 && (named || read.error != ENOENT)) {
                system.sayLine("cannot read " + shownText(path) + ": " + std::strerror(read.error));
                if (named) {
                    start.status = 1;
                    return start;
                }
            }
        }
        // With scale = 2 in the file, --scale 3 gives 3, and no size option leaves 2.
        start.parse = parseHostOptions(argc, argv, settings);
    }
    start.run = true;
    return start;
}

int writeStandardOutput(const char* data, std::size_t size) {
    // Cleared so that an older error is not reported as this write's reason.
    errno = 0;
    // fwrite may only fill the buffer, so a full disk can first show at the flush.
    const bool written = std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0 &&
                         !std::ferror(stdout);
    if (written)
        return 0;
    return errno != 0 ? errno : EIO;
}

std::string writeStandardOutputOrSay(const std::string& text, const char* what, bool outputClosed) {
    if (outputClosed)
        return std::string("cannot write the ") + what + ": standard output is closed";
    const int error = writeStandardOutput(text.data(), text.size());
    if (error != 0)
        return std::string("cannot write to standard output: ") + std::strerror(error);
    return {};
}

} // namespace copperstar
