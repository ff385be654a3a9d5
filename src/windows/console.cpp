// The Windows machine's console: where the closing text goes, the console's control events, and
// the text screen of a program started without a console.
#include "windows/windows_machine.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "machine/console_text.h"
#include "windowed/window_size.h"
#include "windows/host_parts.h"
#include "windows/message_dialog.h"
#include "windows/wide_text.h"

namespace copperstar {

namespace {

std::atomic<bool> consoleQuit{false};
HANDLE programEnded = nullptr; // set once the program has ended

// On a thread of its own. Ctrl+C and Ctrl+Break are quit requests; the console's close, log-off
// and shutdown end the process as soon as this returns, so those wait (a few seconds at most) for
// the program's shutdown, which the next safe point starts.
BOOL WINAPI onConsoleControl(DWORD event) {
    consoleQuit.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        if (programEnded != nullptr)
            WaitForSingleObject(programEnded, 4000);
    return TRUE;
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

} // namespace

bool writeText(HANDLE h, const std::string& text) {
    if (isConsole(h)) {
        const std::wstring w = wideText(text);
        std::size_t done = 0;
        while (done < w.size()) {
            DWORD n = 0;
            if (WriteConsoleW(h, w.data() + done, DWORD(w.size() - done), &n, nullptr) == 0 ||
                n == 0)
                return false;
            done += n;
        }
        return true;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        if (WriteFile(h, text.data() + done, DWORD(text.size() - done), &n, nullptr) == 0 || n == 0)
            return false;
        done += n;
    }
    return true;
}

namespace {

bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

} // namespace

bool takeConsoleQuit() {
    return consoleQuit.exchange(false);
}

void consoleProgramEnded() {
    if (programEnded != nullptr)
        SetEvent(programEnded);
}

ConsoleKind takeOverConsole() {
    programEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    // A console whose only process is this one was made for it (Explorer, a shortcut): it is let
    // go at once, so that no empty console window stays open beside the intro.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) {
        const bool redirected =
            usable(GetStdHandle(STD_OUTPUT_HANDLE)) && !isConsole(GetStdHandle(STD_OUTPUT_HANDLE));
        FreeConsole();
        if (!redirected)
            return ConsoleKind::screen;
    }
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(out))
        return ConsoleKind::console;
    return usable(out) ? ConsoleKind::stream : ConsoleKind::screen;
}

void reportFailure(ConsoleKind kind, const std::string& line) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (kind != ConsoleKind::screen && usable(err)) {
        writeText(err, "copperstar: " + line + "\n");
        return;
    }
    showMessageDialog(line, DialogKind::error);
}

// A line of the running program (the screenshot key's): on standard error where there is one,
// and for two seconds in the window's title, where it shows without a console too.
void WindowsMachine::sayLine(const std::string& line) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (consoleKind != ConsoleKind::screen && usable(err))
        writeText(err, "copperstar: " + line + "\n");
    if (window != nullptr) {
        SetWindowTextW(window, wideText("copperstar \u2013 " + line).c_str());
        SetTimer(window, titleNoteTimer, titleNoteMs, nullptr);
    }
}

void WindowsMachine::endTitleNote() {
    KillTimer(window, titleNoteTimer);
    SetWindowTextW(window, L"copperstar");
}

// Notes from before the window opens (a size that did not fit): on standard error, or in one
// dialog where there is no console.
void WindowsMachine::sayNotes(const std::string& notes) {
    if (notes.empty())
        return;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (consoleKind != ConsoleKind::screen && usable(err))
        writeText(err, notes);
    else
        showMessageDialog(notes, DialogKind::warning);
}

// The closing text: in the console as characters, in a file or a pipe as UTF-8, without a
// console on the text screen. A failed write is one line on standard error, and the program then
// exits with status 1.
void WindowsMachine::writeConsole(const uint8_t* text) {
    if (saver.mode != ScreenSaver::Mode::none)
        return; // a screen saver's intro ends without its closing text
    std::string out;
    appendConsoleText(text, out);
    if (consoleKind == ConsoleKind::screen) {
        screenText += wideText(out); // code page 437's characters: one UTF-16 unit each
        return;
    }
    if (writeFailed)
        return;
    if (writeText(GetStdHandle(STD_OUTPUT_HANDLE), out))
        return;
    writeFailed = true;
    const DWORD error = GetLastError();
    writeText(GetStdHandle(STD_ERROR_HANDLE),
              "copperstar: cannot write to standard output (error " + std::to_string(error) +
                  ")\n");
}

// The text screen, as the DOS program left it: 80 columns by 25 rows in the picture's place,
// light grey on black, until a key or the window's close.
void WindowsMachine::showTextScreen() {
    if (window == nullptr)
        return;
    textScreenOpen = true;
    if (!shown) {
        ShowWindow(window, SW_SHOW);
        shown = true;
    }
    InvalidateRect(window, nullptr, TRUE);
    MSG message;
    while (!textScreenDone && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (takeConsoleQuit())
            textScreenDone = true;
    }
}

void WindowsMachine::drawTextScreen(HDC dc, const RECT& area) {
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const PixelRect picture = pictureArea(area.right, area.bottom, options.squarePixels, false);
    const int cellWidth = (picture.x1 - picture.x0) / 80;
    const int cellHeight = (picture.y1 - picture.y0) / 25;
    if (cellWidth <= 0 || cellHeight <= 0)
        return;
    HFONT font = CreateFontW(-cellHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             FIXED_PITCH | FF_MODERN, L"Consolas");
    // A font as wide as a cell at most: the height shrinks until 80 columns fit.
    for (int height = cellHeight; height > 4; --height) {
        HGDIOBJ old = SelectObject(dc, font);
        SIZE m{};
        GetTextExtentPoint32W(dc, L"M", 1, &m);
        SelectObject(dc, old);
        if (m.cx <= cellWidth)
            break;
        DeleteObject(font);
        font = CreateFontW(-(height - 1), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                           FIXED_PITCH | FF_MODERN, L"Consolas");
    }
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, RGB(0xAA, 0xAA, 0xAA));
    SetBkMode(dc, TRANSPARENT);
    const int left = picture.x0 + (picture.x1 - picture.x0 - 80 * cellWidth) / 2;
    int row = 0;
    int column = 0;
    for (const wchar_t c : screenText) {
        if (c == L'\n') {
            ++row;
            column = 0;
            continue;
        }
        if (row >= 25)
            break;
        if (column < 80 && c >= 0x20) {
            SIZE s{};
            GetTextExtentPoint32W(dc, &c, 1, &s);
            TextOutW(dc, left + column * cellWidth + (cellWidth - s.cx) / 2,
                     picture.y0 + row * cellHeight, &c, 1);
        }
        ++column;
    }
    SelectObject(dc, old);
    DeleteObject(font);
}

} // namespace copperstar
