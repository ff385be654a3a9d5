// What the Windows machine's parts share with each other, and nothing else sees.
#pragma once

#include <windows.h>

namespace copperstar {

// console.cpp: true once since the last call when a console control event (Ctrl+C, Ctrl+Break,
// the console closed, log-off, shutdown) has come; its handler runs on a thread of its own.
bool takeConsoleQuit();
// console.cpp: the program has ended; a control handler waiting for that may return.
void consoleProgramEnded();

} // namespace copperstar
