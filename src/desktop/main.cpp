// Program entry on the desktop: the command line, then the program on the SDL host machine.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/config_open.h"
#include "desktop/desktop_machine.h"
#include "desktop/foreign_window.h"
#include "frame/program.h"
#include "saver/saver_options.h"
#include "windowed/standard_streams.h"
#include "windowed/start_up.h"

namespace {

// Where the desktop program writes at start and finds its settings file. --help and --version
// are checked as the GNU tools do: a failed write (a full disk, a closed pipe) or a closed
// standard output is one line on standard error and status 1.
struct DesktopStartUp final : copperstar::StartUpSystem {
    bool outputClosed = false;
    int writeOut(const std::string& text, const char* what) override {
        const std::string failure = copperstar::writeStandardOutputOrSay(text, what, outputClosed);
        if (!failure.empty())
            sayLine(failure);
        return failure.empty() ? 0 : 1;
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
    "As a screen saver: --root draws into the window XSCREENSAVER_WINDOW names, or onto the "
    "root window where it is not set; --window-id ID into the X window ID (decimal or 0x hex). "
    "Either takes no keys, opens no window of its own, follows the window's size and ends "
    "quietly, with no closing text, on SIGTERM, SIGINT or when the window goes.",
};

} // namespace

int main(int argc, char** argv) {
    copperstar::takeOverQuitSignals();
    const bool outputClosed = copperstar::openClosedStandardStreams();

    DesktopStartUp system;
    system.outputClosed = outputClosed;
    // A screen saver's options (XScreenSaver's --root and --window-id) come out first; the
    // rest is the program's own command line.
    const copperstar::SaverArguments saver =
        copperstar::takeSaverArguments(argc, argv, std::getenv("XSCREENSAVER_WINDOW"));
    if (!saver.error.empty()) {
        system.sayLine(saver.error);
        return 2;
    }
    const copperstar::StartUp start = copperstar::startUp(
        argc, argv, desktopHelp, system, copperstar::loadConfigTextWithoutBlocking);
    if (!start.run)
        return start.status;

    // What the command line asked for: fullscreen, the window's size, square pixels.
    copperstar::DesktopMachine machine(start.parse.options);
    if (outputClosed)
        machine.noteOutputClosed();
    if (saver.target.kind != copperstar::SaverTarget::Kind::none) {
        const copperstar::ForeignWindowCheck found = copperstar::checkForeignWindow(saver.target);
        if (!found.displayOpened) {
            system.sayLine("cannot open the X display of the screen saver's window");
            return 1;
        }
        if (!found.error.empty()) {
            system.sayLine(found.error);
            return 2;
        }
        machine.drawIntoForeignWindow(found.window);
    }
    static copperstar::ProgramState state; // large: not on the stack
    return machine.openAndRun(state);
}
