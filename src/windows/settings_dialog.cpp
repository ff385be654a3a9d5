// The screen saver's settings dialog (/c, /c:HWND, or no argument): a small window of its own
// with the two settings a screen saver needs, written into the program's settings file.
#include <windows.h>

#include <shlobj.h>

#include <string>

#include "saver/settings_model.h"
#include "windows/host_parts.h"
#include "windows/screen_saver.h"
#include "windows/settings_file.h"
#include "windows/wide_text.h"

namespace copperstar {

namespace {

constexpr wchar_t dialogClass[] = L"copperstar-settings";
// Ids begin at 101 to stay clear of IDOK (1) and IDCANCEL (2), which share the WM_COMMAND switch.
enum Control : int { sharpButton = 101, integerButton, nearestButton, squareBox };

// The state shared between the window procedure and runSaverSettingsDialog, on whose stack it
// lives. buttons holds the three scaling radio buttons in the order sharp, integer, nearest, then
// the square pixels check box; the code that sets and reads the checks relies on that order.
struct Dialog {
    SaverSettings settings;
    HWND buttons[4] = {};
    bool accepted = false;
    bool done = false;
};

LRESULT CALLBACK dialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = createdRecord<Dialog>(hwnd, message, lParam);
    // Messages that come before the record is attached to the window have no dialog to act on.
    if (dialog == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            dialog->accepted = true;
            dialog->done = true;
            return 0;
        case IDCANCEL:
            dialog->done = true;
            return 0;
        // Clicks on the radio buttons and the check box land here: being automatic they keep their
        // own state, which is read once after the loop.
        default:
            return 0;
        }
    case WM_CLOSE:
        dialog->done = true;
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

HWND control(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int id, int x,
             int y, int width, int height, HFONT font) {
    HWND made =
        CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                        reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return made;
}

// The file's text with the dialog's settings, written whole (its folder made where missing).
bool writeSettings(const std::string& path, const SaverSettings& settings) {
    // The file is read again instead of reusing the text from when the dialog opened, so that
    // writeSaverSettings starts from its present contents; after a read error it starts from empty
    // text.
    const ConfigText before = loadWindowsConfigText(path);
    const std::string text = writeSaverSettings(before.error == 0 ? before.text : "", settings);
    const std::wstring name = wideText(path);
    const std::wstring::size_type slash = name.find_last_of(L"\\/");
    // A bare file name has no folder to make. For "C:\a\b.cfg" the folder is "C:\a"; one that is
    // there already counts as success.
    if (slash != std::wstring::npos) {
        const int made = SHCreateDirectoryExW(nullptr, name.substr(0, slash).c_str(), nullptr);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS)
            return false;
    }
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) != 0 &&
                       written == text.size();
    // CloseHandle stands first so that it runs even after a short write; with the operands swapped
    // the handle would stay open.
    return CloseHandle(file) != 0 && whole;
}

} // namespace

int runSaverSettingsDialog(const std::string& settingsPath, HWND owner) {
    if (settingsPath.empty()) {
        MessageBoxW(owner, L"Windows names no folder for the settings (APPDATA).", L"copperstar",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    Dialog dialog;
    const ConfigText text = loadWindowsConfigText(settingsPath);
    // When the file cannot be read the dialog starts from the defaults of SaverSettings.
    if (text.error == 0)
        dialog.settings = readSaverSettings(text.text);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = dialogProcedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = dialogClass;
    RegisterClassExW(&wc);
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_POPUP;
    RECT r{0, 0, 300, 170};
    // 300 by 170 is the client area in which the controls below are laid out; the call grows it to
    // the outer size the window needs.
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_DLGMODALFRAME);
    HWND hwnd = CreateWindowExW(WS_EX_DLGMODALFRAME, dialogClass, L"copperstar settings", style,
                                CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                                owner, nullptr, instance, &dialog);
    if (hwnd == nullptr)
        return 1;
    auto* font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    control(hwnd, L"BUTTON", L"Picture", BS_GROUPBOX, 0, 10, 6, 280, 92, font);
    // WS_GROUP starts a group that runs to the next control with that style, the check box. Within
    // it one radio button is checked at a time and the arrow keys move.
    dialog.buttons[0] =
        control(hwnd, L"BUTTON", L"&Sharp pixels, smooth fit",
                BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, sharpButton, 20, 24, 260, 20, font);
    dialog.buttons[1] = control(hwnd, L"BUTTON", L"&Whole multiples, black bars",
                                BS_AUTORADIOBUTTON, integerButton, 20, 46, 260, 20, font);
    dialog.buttons[2] = control(hwnd, L"BUTTON", L"&Nearest pixel", BS_AUTORADIOBUTTON,
                                nearestButton, 20, 68, 260, 20, font);
    dialog.buttons[3] =
        control(hwnd, L"BUTTON", L"S&quare pixels (no 4:3 stretch)",
                BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, squareBox, 20, 106, 260, 20, font);
    HWND ok = control(hwnd, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, IDOK, 120,
                      136, 80, 26, font);
    control(hwnd, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 208, 136, 80, 26,
            font);
    // An index into buttons; a scaling other than integer or nearest falls to 0, sharp.
    const int chosen = dialog.settings.scaling == Scaling::integer   ? 1
                       : dialog.settings.scaling == Scaling::nearest ? 2
                                                                     : 0;
    SendMessageW(dialog.buttons[chosen], BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(dialog.buttons[3], BM_SETCHECK,
                 dialog.settings.squarePixels ? BST_CHECKED : BST_UNCHECKED, 0);
    // Disabling the owner makes the dialog modal to it. It is enabled again before DestroyWindow,
    // since Windows would otherwise have to activate some other window.
    if (owner != nullptr)
        EnableWindow(owner, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(ok);

    MSG message;
    while (!dialog.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Turns Tab and the arrow keys into focus moves and ESC into IDCANCEL, which reaches
        // dialogProcedure as WM_COMMAND.
        if (IsDialogMessageW(hwnd, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The checks are read while the buttons still exist, before DestroyWindow takes them along.
    if (dialog.accepted) {
        const Scaling scalings[] = {Scaling::sharp, Scaling::integer, Scaling::nearest};
        for (int i = 0; i < 3; ++i)
            if (SendMessageW(dialog.buttons[i], BM_GETCHECK, 0, 0) == BST_CHECKED)
                dialog.settings.scaling = scalings[i];
        dialog.settings.squarePixels =
            SendMessageW(dialog.buttons[3], BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    if (owner != nullptr)
        EnableWindow(owner, TRUE);
    DestroyWindow(hwnd);
    // Cancelling is no failure: the status is 0 and the file stays untouched.
    if (!dialog.accepted)
        return 0;
    if (!writeSettings(settingsPath, dialog.settings)) {
        MessageBoxW(owner, wideText("cannot write " + settingsPath).c_str(), L"copperstar",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}

} // namespace copperstar
