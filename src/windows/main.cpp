// Program entry on Windows: the console, the command line (as UTF-8), the settings file, F12's
// folder, then the program on the Windows machine.
#include <windows.h>

#include <shlobj.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/program.h"
#include "saver/saver_options.h"
#include "windowed/quoting.h"
#include "windowed/start_up.h"
#include "windows/command_line.h"
#include "windows/host_parts.h"
#include "windows/message_dialog.h"
#include "windows/screen_saver.h"
#include "windows/settings_file.h"
#include "windows/wide_text.h"
#include "windows/windows_machine.h"

namespace {

const copperstar::HostHelpText windowsHelp = {
    "%APPDATA%\\copperstar\\copperstar.conf",
    "Closing the window, Alt+F4, Ctrl+C, Ctrl+Break, closing the console, logging off and "
    "shutting down",
    "Screenshots go to Pictures\\copperstar (made when the first one is saved) unless "
    "--screenshot-dir names another folder; %NAME% and ~\\ are expanded in it. Window sizes "
    "are for a display at 100 % scale and grow with the display's scale.",
};

// A folder Windows knows (SHGetKnownFolderPath); empty where it names none.
std::string knownFolder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(id, 0, nullptr, &folder) == S_OK)
        path = copperstar::utf8Text(folder);
    CoTaskMemFree(folder);
    return path;
}

// %APPDATA%\copperstar\copperstar.conf (the roaming application data of the user); empty where
// Windows does not name that folder.
std::string defaultSettingsPath() {
    std::string path = knownFolder(FOLDERID_RoamingAppData);
    if (path.empty())
        if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr)
            path = copperstar::utf8Text(appData);
    return path.empty() ? path : path + "\\copperstar\\copperstar.conf";
}

// The Pictures folder's copperstar folder, F12's folder unless another is given; empty where
// Windows names no Pictures folder.
std::string defaultScreenshotFolder() {
    const std::string path = knownFolder(FOLDERID_Pictures);
    return path.empty() ? path : path + "\\copperstar";
}

// Where the Windows program writes at start and finds its settings file. --help and --version
// go to standard output, the rest to standard error, as on Linux (a failed write is one line on
// standard error and status 1); where there is no console, the help in a dialog of its own, and
// the start's warnings, or its error, all together in one dialog (showPending).
struct WindowsStartUp final : copperstar::StartUpSystem {
    copperstar::ConsoleKind console;
    std::string userProfile;
    std::string pending; // the lines for the dialog, where there is no console
    int writeOut(const std::string& text, const char*) override {
        if (console == copperstar::ConsoleKind::screen) {
            copperstar::showMessageDialog(text, copperstar::DialogKind::information);
            return 0;
        }
        if (copperstar::writeText(GetStdHandle(STD_OUTPUT_HANDLE), text))
            return 0;
        sayLine("cannot write to standard output (error " + std::to_string(GetLastError()) + ")");
        return 1;
    }
    void sayLine(const std::string& line) override {
        if (console == copperstar::ConsoleKind::screen)
            pending += line + "\n";
        else
            copperstar::writeText(GetStdHandle(STD_ERROR_HANDLE), "copperstar: " + line + "\n");
    }
    void showPending(copperstar::DialogKind kind) {
        if (!pending.empty())
            copperstar::showMessageDialog(pending, kind);
        pending.clear();
    }
    std::string defaultSettingsPath() override { return ::defaultSettingsPath(); }
    const char* home() override { return userProfile.empty() ? nullptr : userProfile.c_str(); }
};

} // namespace

int wmain(int, wchar_t** wargv) {
    const copperstar::ConsoleKind console = copperstar::takeOverConsole();
    copperstar::setPathStyle(copperstar::PathStyle::windows);

    // The command line as UTF-8, split as Windows programs split it, in the argv form that
    // getopt_long takes.
    std::vector<std::string> arguments{copperstar::utf8Text(wargv[0])};
    for (std::string& a : copperstar::splitCommandLine(GetCommandLineW()))
        arguments.push_back(std::move(a));
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    WindowsStartUp system;
    system.console = console;
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile != nullptr)
        system.userProfile = copperstar::utf8Text(profile);

    // Named .scr, the program is the screen saver: Windows' /s, /p HWND or /c on the command
    // line, the settings from the settings file alone.
    using Saver = copperstar::WindowsMachine::ScreenSaver;
    Saver saver;
    int argc = int(arguments.size());
    if (copperstar::startedAsScreenSaver()) {
        std::vector<std::string_view> words(arguments.begin() + 1, arguments.end());
        const copperstar::ScrCommand command =
            copperstar::parseScrCommand(words.data(), int(words.size()));
        const HWND window = reinterpret_cast<HWND>(uintptr_t(command.window));
        switch (command.mode) {
        case copperstar::ScrCommand::Mode::unknown:
            system.sayLine(command.error);
            system.showPending(copperstar::DialogKind::error);
            return 2;
        case copperstar::ScrCommand::Mode::settings:
            return copperstar::runSaverSettingsDialog(::defaultSettingsPath(), window);
        case copperstar::ScrCommand::Mode::preview:
            if (!IsWindow(window))
                return 0; // the preview's window has gone already
            saver = {Saver::Mode::preview, window};
            break;
        case copperstar::ScrCommand::Mode::fullscreen:
            // One at a time: Windows may start it again while it runs.
            CreateMutexW(nullptr, TRUE, L"copperstar-screen-saver");
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                return 0;
            saver = {Saver::Mode::fullscreen, nullptr};
            break;
        }
        argc = 1;
        argv[1] = nullptr;
    }
    copperstar::StartUp start = copperstar::startUp(argc, argv.data(), windowsHelp, system,
                                                    copperstar::loadWindowsConfigText);
    if (!start.run) {
        system.showPending(start.status == 0 ? copperstar::DialogKind::information
                                             : copperstar::DialogKind::error);
        return start.status;
    }

    // F12's folder: the one given, checked now (F12 says so again if it is still not there),
    // or Pictures\copperstar, made when the first screenshot is saved. A screen saver takes no
    // keys and shows no dialog over the screen it covers.
    copperstar::HostOptions& options = start.parse.options;
    std::string folderToMake;
    if (saver.mode != Saver::Mode::none) {
        options.fullscreen = false; // the screen saver's window is its own size
        system.pending.clear();
    } else if (options.screenshotDir.empty()) {
        options.screenshotDir = defaultScreenshotFolder();
        folderToMake = options.screenshotDir;
    } else {
        options.screenshotDir = copperstar::expandFolder(options.screenshotDir, system.userProfile);
        const DWORD attributes =
            GetFileAttributesW(copperstar::wideText(options.screenshotDir).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            system.sayLine("screenshot folder " + copperstar::quotedText(options.screenshotDir) +
                           ": no such folder; F12 cannot save there");
        else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            system.sayLine("screenshot folder " + copperstar::quotedText(options.screenshotDir) +
                           ": not a folder; F12 cannot save there");
    }
    system.showPending(copperstar::DialogKind::warning);

    copperstar::WindowsMachine machine(options, console);
    machine.makeScreenshotFolderOnFirstUse(folderToMake);
    if (saver.mode != Saver::Mode::none)
        machine.showAsScreenSaver(saver);
    static copperstar::ProgramState state; // large: not on the stack
    return machine.openAndRun(state);
}
