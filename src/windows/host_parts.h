// What the Windows machine's parts share with each other, and nothing else sees.
#pragma once

#include <windows.h>

#include <string>

namespace copperstar {

// console.cpp: true once since the last call when a console control event (Ctrl+C, Ctrl+Break,
// the console closed, log-off, shutdown) has come; its handler runs on a thread of its own.
bool takeConsoleQuit();
// console.cpp: the program has ended; a control handler waiting for that may return.
void consoleProgramEnded();
// console.cpp: writes all of text (UTF-8) to h: as UTF-16 characters to a console, whatever its
// code page, as the bytes themselves to a file or a pipe. False where it could not (the
// system's error in GetLastError).
bool writeText(HANDLE h, const std::string& text);

} // namespace copperstar
