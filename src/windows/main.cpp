// Program entry on Windows: the console, the command line (as UTF-8), the settings file, then the
// program on the Windows machine.
#include <windows.h>

#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/program.h"
#include "machine/console_text.h"
#include "windowed/config_file.h"
#include "windowed/options.h"
#include "windows/settings_file.h"
#include "windows/windows_machine.h"

namespace {

const copperstar::HostHelpText windowsHelp = {
    "%APPDATA%\\copperstar\\copperstar.conf",
    "Closing the window, Alt+F4, Ctrl+C, Ctrl+Break, closing the console, logging off and "
    "shutting down",
};

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 1), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// %APPDATA%\copperstar\copperstar.conf (the roaming application data of the user); empty where
// Windows does not name that folder.
std::string defaultSettingsPath() {
    PWSTR folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder) == S_OK)
        path = utf8(folder);
    CoTaskMemFree(folder);
    if (path.empty())
        if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr)
            path = utf8(appData);
    return path.empty() ? path : path + "\\copperstar\\copperstar.conf";
}

// Text on standard output (--help, --version), checked as on Linux: a failed write is one line
// on standard error and status 1.
int writeOut(copperstar::ConsoleKind kind, const std::string& text) {
    if (kind == copperstar::ConsoleKind::screen) {
        MessageBoxW(nullptr, std::wstring(text.begin(), text.end()).c_str(), L"copperstar",
                    MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (written && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "copperstar: cannot write to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** wargv) {
    const copperstar::ConsoleKind console = copperstar::takeOverConsole();

    // The command line as UTF-8, in the argv form that getopt_long takes.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8(wargv[i]));
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    copperstar::NativeParse parse = copperstar::parseNativeOptions(argc, argv.data());
    switch (parse.action) {
    case copperstar::NativeAction::help:
        return writeOut(console, copperstar::nativeHelpText(windowsHelp));
    case copperstar::NativeAction::version:
        return writeOut(console, copperstar::nativeVersionText());
    case copperstar::NativeAction::usageError:
        copperstar::reportFailure(console, parse.error + "\nTry 'copperstar --help' for more "
                                                         "information.");
        return 2;
    case copperstar::NativeAction::run:
        break;
    }

    // The settings file, then the command line over it.
    if (!parse.noConfig) {
        const wchar_t* profile = _wgetenv(L"USERPROFILE");
        const std::string home = profile != nullptr ? utf8(profile) : std::string();
        const std::string path =
            !parse.configPath.empty() ? parse.configPath : defaultSettingsPath();
        copperstar::HostOptions settings;
        if (!path.empty()) {
            const copperstar::ConfigRead read =
                copperstar::readConfigFile(path, home.empty() ? nullptr : home.c_str(), settings,
                                           copperstar::loadWindowsConfigText);
            for (const std::string& warning : read.warnings)
                copperstar::reportFailure(console, warning);
            if (read.error != 0 && (!parse.configPath.empty() || read.error != ENOENT)) {
                copperstar::reportFailure(console, "cannot read " +
                                                       copperstar::escapeForTerminal(path) + ": " +
                                                       std::strerror(read.error));
                if (!parse.configPath.empty())
                    return 1;
            }
        }
        parse = copperstar::parseNativeOptions(argc, argv.data(), settings);
    }

    copperstar::WindowsMachine machine(parse.options, console);
    if (!machine.open()) {
        copperstar::reportFailure(console, machine.failure());
        return 1;
    }
    static copperstar::ProgramState state; // large: not on the stack
    const int status = machine.run(state);
    return status == 0 && machine.consoleFailed() ? 1 : status;
}
