// The Windows machine's input: the window's messages, the keys' scan codes, the host's own keys,
// the ways to end the intro (ESC is the program's own; closing the window, Alt+F4, the console's
// control events, the session's end are quit requests), the screenshot key.
#include "windows/windows_machine.h"

#include "windows/host_parts.h"
#include "windows/screenshot_file.h"

namespace copperstar {

// At every safe point: a console control event becomes a quit request, and the window's messages
// are taken, so that a key that has reached the window reaches the keyboard controller within a
// millisecond. (A look at the queue is a call into the system, and a frame has some twenty safe
// points close together: one look a millisecond is enough for a key, and the wait for the retrace
// looks at once when a message comes.)
void WindowsMachine::takeKeys() {
    if (saver.mode != ScreenSaver::Mode::none)
        watchScreenSaver();
    if (takeConsoleQuit())
        requestQuit();
    const int64_t now = steadyClockNs();
    if (messagesWaiting || now - lastPumpNs >= pumpIntervalNs) {
        messagesWaiting = false;
        lastPumpNs = now;
        yieldToMessages();
    }
    updatePointer();
}

void WindowsMachine::pumpMessages() {
    MSG message;
    // PM_NOYIELD: a look that finds the queue empty goes straight back to the program (without
    // it, Wine gives up the processor after each empty look).
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        if (message.message == WM_QUIT)
            continue;
        DispatchMessageW(&message); // no TranslateMessage: keys are scan codes, not characters
    }
}

void WindowsMachine::setPointerHidden(bool hide) {
    POINT p{};
    if (GetCursorPos(&p) && WindowFromPoint(p) == window)
        SetCursor(hide ? nullptr : LoadCursorW(nullptr, IDC_ARROW));
}

LRESULT WindowsMachine::handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0;
        saver.mode != ScreenSaver::Mode::none && saverMessage(message, wParam, result))
        return result;
    switch (message) {
    case WM_CLOSE: // the close button, Alt+F4, the taskbar's close
        if (textScreenOpen)
            textScreenDone = true;
        else
            requestQuit();
        return 0;
    case WM_QUERYENDSESSION:
        // Log-off and shutdown are agreed to, but nothing ends yet: another program may still
        // cancel them. Were the shutdown started here, the window would go before the closing
        // text is written, and the system, finding the process without a window to tell,
        // may end it in between.
        return TRUE;
    case WM_ENDSESSION:
        // The session does end (wParam): once this is answered the process may end at any
        // moment, so the program runs through its shutdown, closing text included, first.
        if (wParam != 0 && !textScreenOpen) {
            requestQuit();
            finishBeforeSessionEnds();
        } else if (wParam != 0) {
            textScreenDone = true;
        }
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        if (textScreenOpen) {
            if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
                textScreenDone = true;
            return 0;
        }
        if (message == WM_SYSKEYDOWN && wParam == VK_F4) // Alt+F4 closes the window
            return DefWindowProcW(hwnd, message, wParam, lParam);
        keyMessage(message, wParam, lParam);
        return 0;
    case WM_SYSCHAR:
    case WM_CHAR:
        return 0; // no menu, no beep
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_KEYMENU)
            return 0; // Alt and F10 belong to the intro, not to a menu
        break;
    case WM_MOUSEMOVE:
        pointerMoved();
        break;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(pointerHidden() ? nullptr : LoadCursorW(nullptr, IDC_ARROW));
            return TRUE;
        }
        break;
    case WM_SIZE:
        minimized = wParam == SIZE_MINIMIZED;
        if (!minimized && window != nullptr) {
            resizeCanvas();
            screen.fullRedraw = true;
            if (!textScreenOpen)
                showScreen();
            else
                InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_GETMINMAXINFO: {
        RECT r{0, 0, windowMinWidth, windowMinHeight};
        AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE, 0);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
        return 0;
    }
    case WM_DPICHANGED:
        // Moved to a monitor of another scale: every pixel is still drawn by the machine,
        // never scaled by Windows.
        dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_DISPLAYCHANGE:
        refit();
        if (!textScreenOpen)
            showScreen();
        return 0;
    case WM_TIMER:
        if (wParam == titleNoteTimer)
            endTitleNote();
        return 0;
    case WM_ERASEBKGND:
        return 1; // every pixel is painted
    case WM_PAINT:
        paint();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int WindowsMachine::run(ProgramState& state) {
    mainFiber = ConvertThreadToFiber(nullptr);
    programState = &state;
    if (mainFiber != nullptr)
        programFiber = CreateFiber(0, programEntry, this);
    if (programFiber == nullptr) {
        // No fibers: the messages are taken on the program's own stack.
        if (mainFiber != nullptr)
            ConvertFiberToThread();
        mainFiber = nullptr;
        return runProgram(*this, state);
    }
    inProgram = true;
    SwitchToFiber(programFiber);
    while (!programDone) {
        pumpMessages();
        inProgram = true;
        SwitchToFiber(programFiber);
    }
    DeleteFiber(programFiber);
    programFiber = nullptr;
    ConvertFiberToThread();
    mainFiber = nullptr;
    return programStatus;
}

void WINAPI WindowsMachine::programEntry(void* machine) {
    auto* m = static_cast<WindowsMachine*>(machine);
    m->programStatus = runProgram(*m, *m->programState);
    m->programDone = true;
    m->inProgram = false;
    SwitchToFiber(m->mainFiber);
}

// From the program's safe points: the window's messages are taken on the first fiber, which
// then gives the program its turn again.
void WindowsMachine::yieldToMessages() {
    if (programFiber != nullptr && inProgram) {
        inProgram = false;
        SwitchToFiber(mainFiber);
    } else {
        pumpMessages();
    }
}

// On the first fiber, inside the message that says the session ends: the program's turns until
// it has ended, without taking further messages.
void WindowsMachine::finishBeforeSessionEnds() {
    if (programFiber == nullptr || inProgram)
        return;
    while (!programDone) {
        inProgram = true;
        SwitchToFiber(programFiber);
    }
}

// A key message's scan code, as the PC's keyboard sends it: the make code (repeated while held,
// as the typematic does) or the break code (make | 80h), E0h first for the extended keys.
void WindowsMachine::keyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool repeat = pressed && (lParam & (1 << 30)) != 0;
    const bool alt = (lParam & (1 << 29)) != 0;
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    auto code = uint8_t((lParam >> 16) & 0x7F);
    bool extended = (lParam & (1 << 24)) != 0;
    if (code == 0) // a key without one (some remote and virtual keyboards): from the key's name
        code = uint8_t(MapVirtualKeyW(UINT(wParam), MAPVK_VK_TO_VSC));

    const WindowKey::Role role = wParam == VK_RETURN ? WindowKey::Role::enter
                                 : wParam == VK_F5   ? WindowKey::Role::f5
                                 : wParam == VK_F12  ? WindowKey::Role::f12
                                                     : WindowKey::Role::other;
    if (takeHostKey({role, uint16_t(wParam), pressed, repeat, alt, ctrl}))
        return;
    if (wParam == VK_PAUSE) {
        // Pause sends its whole sequence on the press and nothing on the release.
        if (pressed)
            for (const uint8_t b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5})
                pc().pressScanCode(b);
        return;
    }
    if (code == 0)
        return;
    if (extended)
        pc().pressScanCode(0xE0);
    pc().pressScanCode(pressed ? code : uint8_t(code | scanCodeBreakBit));
}

NewFile WindowsMachine::createNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!folderToMake.empty()) {
        makeFolder(folderToMake);
        folderToMake.clear();
    }
    return createNewFileExclusively(path, bytes);
}

} // namespace copperstar
