// The Windows machine as a screen saver: /s fullscreen on the monitor under the pointer (black
// windows over the others) until a key, a click or a move of the pointer beyond a few pixels,
// the pointer hidden; /p a child of the preview's window at its size until that window goes,
// taking no input. Neither writes the closing text.
#include "windows/screen_saver.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "windows/host_parts.h"
#include "windows/windows_machine.h"

namespace copperstar {

namespace {

constexpr wchar_t saverClass[] = L"copperstar-screen-saver";
constexpr wchar_t blankClass[] = L"copperstar-screen-saver-blank";
constexpr int pointerSlack = 4; // a move of more pixels than this ends the screen saver

// The other monitors' black windows: a key or a click there ends the screen saver too.
LRESULT CALLBACK blankProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (HWND owner = GetWindow(hwnd, GW_OWNER); owner != nullptr)
            PostMessageW(owner, WM_CLOSE, 0, 0);
        return 0;
    case WM_SETCURSOR:
        SetCursor(nullptr);
        return TRUE;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

struct MonitorRects {
    std::vector<RECT> rects;
};

BOOL CALLBACK addMonitorRect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info) != 0)
        reinterpret_cast<MonitorRects*>(data)->rects.push_back(info.rcMonitor);
    return TRUE;
}

// Wine shows no drawing of a child window that another process's window holds: there the
// preview is a window of its own without a frame, owned by the parent and kept over its client
// area.
bool runsUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Where the preview goes: the parent's client area, in the parent's coordinates for a child,
// on the screen for an owned window.
RECT previewArea(HWND parent, bool owned) {
    RECT area{};
    GetClientRect(parent, &area);
    if (owned)
        MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

bool registerClass(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

bool startedAsScreenSaver() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length < 4 || length >= MAX_PATH)
        return false;
    return CompareStringOrdinal(path + length - 4, 4, L".scr", 4, TRUE) == CSTR_EQUAL;
}

void WindowsMachine::showAsScreenSaver(const ScreenSaver& asked) {
    saver = asked;
}

// The screen saver's window: fullscreen over the monitor under the pointer, topmost, with black
// windows over the others; or the preview's child at its parent's size.
bool WindowsMachine::createSaverWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registerClass(saverClass, machineWindowProcedure, nullptr) ||
        !registerClass(blankClass, blankProcedure,
                       static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))))
        return false;
    if (saver.mode == ScreenSaver::Mode::preview) {
        saverState.previewOwned = runsUnderWine();
        const RECT area = previewArea(saver.parent, saverState.previewOwned);
        const int width = std::max<int>(1, area.right - area.left);
        const int height = std::max<int>(1, area.bottom - area.top);
        window = saverState.previewOwned
                     ? CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, saverClass,
                                       L"copperstar preview", WS_POPUP, area.left, area.top, width,
                                       height, saver.parent, nullptr, instance, this)
                     : CreateWindowExW(0, saverClass, L"copperstar", WS_CHILD | WS_CLIPSIBLINGS, 0,
                                       0, width, height, saver.parent, nullptr, instance, this);
    } else {
        POINT pointer{};
        GetCursorPos(&pointer);
        saverState.pointerStart = pointer;
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY), &info);
        const RECT m = info.rcMonitor;
        window =
            CreateWindowExW(WS_EX_TOPMOST, saverClass, L"copperstar", WS_POPUP, m.left, m.top,
                            m.right - m.left, m.bottom - m.top, nullptr, nullptr, instance, this);
        MonitorRects monitors;
        EnumDisplayMonitors(nullptr, nullptr, addMonitorRect, reinterpret_cast<LPARAM>(&monitors));
        for (const RECT& r : monitors.rects) {
            if (EqualRect(&r, &m) || window == nullptr)
                continue;
            HWND blank = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, blankClass, L"",
                                         WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                         r.bottom - r.top, window, nullptr, instance, nullptr);
            (void)blank; // owned by the saver's window: destroyed with it
        }
        ShowCursor(FALSE);
    }
    return true;
}

// At every safe point: the preview follows its parent's size and ends when the parent goes;
// fullscreen, a move of the pointer beyond a few pixels ends it (the pointer as the system has
// it, wherever the move was made).
void WindowsMachine::watchScreenSaver() {
    if (saver.mode == ScreenSaver::Mode::preview) {
        if (!IsWindow(saver.parent) || (window != nullptr && !IsWindow(window))) {
            requestQuit();
            return;
        }
        const RECT area = previewArea(saver.parent, saverState.previewOwned);
        RECT mine{};
        if (window != nullptr && GetWindowRect(window, &mine) && area.right > area.left &&
            area.bottom > area.top) {
            if (!saverState.previewOwned)
                MapWindowPoints(nullptr, saver.parent, reinterpret_cast<POINT*>(&mine), 2);
            if (!EqualRect(&area, &mine))
                SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left,
                             area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return;
    }
    POINT now{};
    if (GetCursorPos(&now) && (std::abs(now.x - saverState.pointerStart.x) > pointerSlack ||
                               std::abs(now.y - saverState.pointerStart.y) > pointerSlack))
        requestQuit();
}

// The screen saver's own messages, before the window's usual ones: true where answered (result).
bool WindowsMachine::saverMessage(UINT message, WPARAM wParam, LRESULT& result) {
    result = 0;
    const bool fullscreenSaver = saver.mode == ScreenSaver::Mode::fullscreen;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (fullscreenSaver)
            requestQuit();
        return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_MOUSEMOVE:
        return true; // the intro sees no key: ESC is no different from any other
    case WM_SETCURSOR:
        if (!fullscreenSaver)
            return false;
        SetCursor(nullptr);
        result = TRUE;
        return true;
    case WM_SYSCOMMAND:
        // No other screen saver, and no monitor power-off, over this one.
        return (wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER;
    default:
        return false;
    }
}

} // namespace copperstar
