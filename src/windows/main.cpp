// Program entry on Windows: the console, the command line (as UTF-8), the settings file, then the
// program on the Windows machine.
#include <windows.h>

#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "frame/program.h"
#include "saver/saver_options.h"
#include "windowed/start_up.h"
#include "windows/screen_saver.h"
#include "windows/settings_file.h"
#include "windows/wide_text.h"
#include "windows/windows_machine.h"

namespace {

const copperstar::HostHelpText windowsHelp = {
    "%APPDATA%\\copperstar\\copperstar.conf",
    "Closing the window, Alt+F4, Ctrl+C, Ctrl+Break, closing the console, logging off and "
    "shutting down",
};

// %APPDATA%\copperstar\copperstar.conf (the roaming application data of the user); empty where
// Windows does not name that folder.
std::string defaultSettingsPath() {
    PWSTR folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder) == S_OK)
        path = copperstar::utf8Text(folder);
    CoTaskMemFree(folder);
    if (path.empty())
        if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr)
            path = copperstar::utf8Text(appData);
    return path.empty() ? path : path + "\\copperstar\\copperstar.conf";
}

// Where the Windows program writes at start and finds its settings file. --help and --version
// are checked as on Linux (a failed write is one line on standard error and status 1), or shown
// in a message box where there is no console.
struct WindowsStartUp final : copperstar::StartUpSystem {
    copperstar::ConsoleKind console;
    std::string userProfile;
    int writeOut(const std::string& text, const char* what) override {
        if (console == copperstar::ConsoleKind::screen) {
            MessageBoxW(nullptr, copperstar::wideText(text).c_str(), L"copperstar",
                        MB_OK | MB_ICONINFORMATION);
            return 0;
        }
        const std::string failure = copperstar::writeStandardOutputOrSay(text, what);
        if (!failure.empty())
            std::fprintf(stderr, "copperstar: %s\n", failure.c_str());
        return failure.empty() ? 0 : 1;
    }
    void sayLine(const std::string& line) override { copperstar::reportFailure(console, line); }
    std::string defaultSettingsPath() override { return ::defaultSettingsPath(); }
    const char* home() override { return userProfile.empty() ? nullptr : userProfile.c_str(); }
};

} // namespace

int wmain(int argc, wchar_t** wargv) {
    const copperstar::ConsoleKind console = copperstar::takeOverConsole();

    // The command line as UTF-8, in the argv form that getopt_long takes.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(copperstar::utf8Text(wargv[i]));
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
    if (copperstar::startedAsScreenSaver()) {
        std::vector<std::string_view> words(arguments.begin() + 1, arguments.end());
        const copperstar::ScrCommand command =
            copperstar::parseScrCommand(words.data(), int(words.size()));
        const HWND window = reinterpret_cast<HWND>(uintptr_t(command.window));
        switch (command.mode) {
        case copperstar::ScrCommand::Mode::unknown:
            system.sayLine(command.error);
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
    const copperstar::StartUp start = copperstar::startUp(argc, argv.data(), windowsHelp, system,
                                                          copperstar::loadWindowsConfigText);
    if (!start.run)
        return start.status;

    copperstar::HostOptions options = start.parse.options;
    if (saver.mode != Saver::Mode::none)
        options.fullscreen = false; // the screen saver's window is its own size
    copperstar::WindowsMachine machine(options, console);
    if (saver.mode != Saver::Mode::none)
        machine.showAsScreenSaver(saver);
    static copperstar::ProgramState state; // large: not on the stack
    return machine.openAndRun(state);
}
