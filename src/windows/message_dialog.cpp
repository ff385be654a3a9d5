/*
 * Shows a text in a window built by hand and returns once the user has closed it.
 * showMessageDialog measures the text before the window exists, derives the window's size from
 * that measure, and only then creates the window with its icon, text and button. It runs its own
 * message loop, and the window procedure reports back through one flag in a Dialog record. The
 * fonts are made before the window and deleted after it is gone.
 */
#include "windows/message_dialog.h"

#include <windows.h>

#include <algorithm>

#include "windows/host_parts.h"
#include "windows/wide_text.h"

namespace copperstar {

namespace {

constexpr wchar_t dialogClass[] = L"copperstar-dialog";
constexpr DWORD dialogStyle = WS_CAPTION | WS_SYSMENU | WS_POPUP;
constexpr int okId = IDOK;

// Lives on showMessageDialog's stack; its address travels through CreateWindowExW to the window
// procedure, so it must outlive the window.
struct Dialog {
    bool done = false;
};

// Closing only sets the flag and returns 0. Passing WM_CLOSE on to DefWindowProcW would destroy
// the window while the loop in showMessageDialog still uses it.
LRESULT CALLBACK dialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = createdRecord<Dialog>(hwnd, message, lParam);
    switch (message) {
    case WM_COMMAND:
        // The icon and the edit are created with id 0, so their notifications, which also arrive
        // as WM_COMMAND, match neither id.
        if (LOWORD(wParam) == okId || LOWORD(wParam) == IDCANCEL)
            dialog->done = true;
        return 0;
    case WM_CLOSE:
        dialog->done = true;
        return 0;
    case WM_CTLCOLORSTATIC: // the read-only text on the window's own colour, as a dialog's
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The text as an edit control shows it: CR LF between the lines.
std::wstring editText(const std::string& text) {
    std::string lines;
    // Walking the bytes is enough in UTF-8, where no multi-byte character contains the value of
    // '\n'. "a\nb\n" becomes "a\r\nb\r\n", and the trim below leaves "a\r\nb".
    for (const char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    while (lines.ends_with("\r\n"))
        lines.resize(lines.size() - 2);
    return wideText(lines);
}

} // namespace

void showMessageDialog(const std::string& text, DialogKind kind) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = dialogProcedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = dialogClass;
    // From the second call on this fails because the class exists already; the first registration
    // serves, and a missing class shows up as a null window below.
    RegisterClassExW(&wc);

    // The work area of the monitor under the pointer, and its scale.
    POINT pointer{};
    GetCursorPos(&pointer);
    HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const RECT work = info.rcWork;
    HDC screen = GetDC(nullptr);
    const int dpi = std::max(96, GetDeviceCaps(screen, LOGPIXELSY));
    auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };

    // A negative height asks for the character height without internal leading: 9 points are 12
    // pixels at 96 dpi and 18 at 144.
    HFONT font = CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT buttonFont = CreateFontIndirectW(&metrics.lfMessageFont);

    const std::wstring shown = editText(text);
    RECT extent{0, 0, 0, 0};
    // The measure needs the font the edit will use, and the same converted string. The previous
    // font goes back in before the release, so that this one is in no device context when it is
    // deleted.
    HGDIOBJ old = SelectObject(screen, font);
    DrawTextW(screen, shown.c_str(), int(shown.size()), &extent,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    TEXTMETRICW fontMetrics{};
    GetTextMetricsW(screen, &fontMetrics);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);

    const int margin = scaled(12);
    const int icon = GetSystemMetrics(SM_CXICON);
    const int buttonWidth = scaled(88);
    const int buttonHeight = scaled(26);
    const int scrollBar = GetSystemMetrics(SM_CXVSCROLL);
    const int edge = 2 * GetSystemMetrics(SM_CXEDGE) + 2 * fontMetrics.tmAveCharWidth;
    // The client area the whole text would take; then no more than the work area allows.
    int textWidth = extent.right + edge + scrollBar;
    int textHeight = extent.bottom + edge;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, dialogStyle, FALSE, 0);
    const int frameWidth = frame.right - frame.left;
    const int frameHeight = frame.bottom - frame.top;
    // Three margins: left of the icon, between icon and text, right of the text. On a work area
    // 1920 wide, with a 12-pixel margin, a 32-pixel icon and a 6-pixel frame, this leaves 1728 - 6
    // - 36 - 32 = 1654.
    const int roomWidth = (work.right - work.left) * 9 / 10 - frameWidth - 3 * margin - icon;
    const int roomHeight =
        (work.bottom - work.top) * 9 / 10 - frameHeight - 3 * margin - buttonHeight;
    // Must be decided before the clamps below, which cut the very sizes being compared.
    const bool scrollsAcross = textWidth > roomWidth;
    const bool scrollsDown = textHeight > roomHeight;
    // std::clamp needs its lower bound not above its upper one, hence the std::max for a very
    // small work area.
    textWidth = std::clamp(textWidth, buttonWidth, std::max(roomWidth, buttonWidth));
    textHeight = std::clamp(textHeight, icon, std::max(roomHeight, icon));
    const int clientWidth = 3 * margin + icon + textWidth;
    const int clientHeight = 3 * margin + textHeight + buttonHeight;
    const int width = clientWidth + frameWidth;
    const int height = clientHeight + frameHeight;

    Dialog dialog;
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, dialogClass, L"copperstar",
                                  dialogStyle, work.left + (work.right - work.left - width) / 2,
                                  work.top + (work.bottom - work.top - height) / 2, width, height,
                                  nullptr, nullptr, instance, &dialog);
    if (window == nullptr) {
        // Without a window of its own, the system's message box says it all the same.
        MessageBoxW(nullptr, wideText(text).c_str(), L"copperstar",
                    MB_OK | (kind == DialogKind::error     ? MB_ICONERROR
                             : kind == DialogKind::warning ? MB_ICONWARNING
                                                           : MB_ICONINFORMATION));
        DeleteObject(font);
        DeleteObject(buttonFont);
        return;
    }
    const wchar_t* iconName = kind == DialogKind::error     ? IDI_ERROR
                              : kind == DialogKind::warning ? IDI_WARNING
                                                            : IDI_INFORMATION;
    HWND iconControl =
        CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin,
                        icon, icon, window, nullptr, instance, nullptr);
    SendMessageW(iconControl, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, iconName)),
                 0);
    // ES_AUTOHSCROLL keeps long lines unwrapped; a scroll bar is added only in a direction where
    // the text exceeds its room.
    HWND edit = CreateWindowExW(
        0, L"EDIT", shown.c_str(),
        WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
            (scrollsDown ? WS_VSCROLL : 0) | (scrollsAcross ? WS_HSCROLL : 0),
        2 * margin + icon, margin, textWidth, textHeight, window, nullptr, instance, nullptr);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowTextW(edit, shown.c_str());
    HWND ok =
        CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                        clientWidth - margin - buttonWidth, clientHeight - margin - buttonHeight,
                        buttonWidth, buttonHeight, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(okId)), instance, nullptr);
    SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont), FALSE);
    MessageBeep(kind == DialogKind::error     ? MB_ICONERROR
                : kind == DialogKind::warning ? MB_ICONWARNING
                                              : MB_ICONINFORMATION);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(ok);

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for a failure; both end the loop.
    while (!dialog.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Enter and ESC close it wherever the focus is; Tab moves between the text and OK.
        if (message.message == WM_KEYDOWN &&
            (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
            dialog.done = true;
            break;
        }
        if (IsDialogMessageW(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    // WM_SETFONT does not hand the fonts over, so they are deleted here, once the controls using
    // them are gone.
    DeleteObject(font);
    DeleteObject(buttonFont);
}

} // namespace copperstar
