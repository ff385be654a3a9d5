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

// window.cpp: the procedure of the windows a WindowsMachine draws in (the intro's window and the
// screen saver's): it hands every message to the machine the window was created with.
LRESULT CALLBACK machineWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The record a window was created with (CreateWindowExW's last argument), for its procedure:
// kept in the window's user data at WM_NCCREATE; nullptr for the messages before it.
template <typename Record> Record* createdRecord(HWND hwnd, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<Record*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

} // namespace copperstar
