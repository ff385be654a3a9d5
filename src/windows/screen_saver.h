// The program as Windows' screen saver (copperstar.scr, the same program renamed): what its
// name and command line ask for, and its settings dialog.
#pragma once

#include <windows.h>

#include <string>

namespace copperstar {

// True where the running program's file name ends in ".scr".
bool startedAsScreenSaver();

// The settings dialog over owner (nullptr: none): how the picture is fitted and square pixels,
// read from the settings file at settingsPath and written back into it on OK, creating its
// folder. The exit status: 0, or 1 where the file could not be written (said in a message box).
int runSaverSettingsDialog(const std::string& settingsPath, HWND owner);

} // namespace copperstar
