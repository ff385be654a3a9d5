// The Windows machine's window: its class, size and place, fullscreen, the DIB section the
// machine's own scaler draws into, the mode, the colours and the frame.
#include "windows/windows_machine.h"

#include <algorithm>
#include <vector>

#include "windowed/window_size.h"
#include "windows/host_parts.h"

namespace copperstar {

namespace {

constexpr wchar_t windowClass[] = L"copperstar";
constexpr DWORD windowStyle = WS_OVERLAPPEDWINDOW;

// The size of the frame and title bar around a client area, at the monitor's DPI where Windows
// can tell it (Windows 10 on), else at the system's; and that DPI.
RECT decorations(HMONITOR monitor, int& dpi) {
    RECT r{0, 0, 0, 0};
    using ForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    HMODULE user = GetModuleHandleW(L"user32.dll");
    auto forDpi = reinterpret_cast<ForDpi>(
        reinterpret_cast<void*>(GetProcAddress(user, "AdjustWindowRectExForDpi")));
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    auto dpiForMonitor =
        shcore != nullptr ? reinterpret_cast<DpiForMonitor>(
                                reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                          : nullptr;
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (forDpi != nullptr && dpiForMonitor != nullptr &&
        dpiForMonitor(monitor, 0, &dpiX, &dpiY) == S_OK) {
        forDpi(&r, windowStyle, FALSE, 0, dpiX);
        dpi = int(dpiX);
    } else {
        AdjustWindowRectEx(&r, windowStyle, FALSE, 0);
        HDC screen = GetDC(nullptr);
        dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
    }
    if (shcore != nullptr)
        FreeLibrary(shcore);
    return r;
}

// The monitors in the system's order, each with its work area and the window's decorations on
// it, and which of them is the primary one.
struct Monitors {
    std::vector<DisplayArea> areas;
    int primary = 0;
};

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* monitors = reinterpret_cast<Monitors*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    DisplayArea area;
    if (GetMonitorInfoW(monitor, &info) != 0) {
        const RECT& work = info.rcWork;
        int dpi = 96;
        const RECT frame = decorations(monitor, dpi);
        area = {int(work.left),
                int(work.top),
                int(work.right - work.left),
                int(work.bottom - work.top),
                int(frame.right - frame.left),
                int(frame.bottom - frame.top),
                dpi};
        if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0)
            monitors->primary = int(monitors->areas.size());
    }
    monitors->areas.push_back(area);
    return TRUE;
}

} // namespace

LRESULT CALLBACK machineWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* machine = createdRecord<WindowsMachine>(hwnd, message, lParam);
    if (machine == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return machine->handleMessage(hwnd, message, wParam, lParam);
}

// The first window (planFirstWindow) on the monitors, the primary one by default, its size in
// the monitor's own pixels: at 200 % twice as wide and high as at 100 %.
void WindowsMachine::placeFirstWindow(int& x, int& y, int& width, int& height) {
    Monitors monitors;
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&monitors));
    const FirstWindow first = planFirstWindow(options, monitors.areas.data(),
                                              int(monitors.areas.size()), monitors.primary);
    sayNotes(first.notes);
    width = first.size.width + first.area.decorationWidth;
    height = first.size.height + first.area.decorationHeight;
    x = first.x;
    y = first.y;
    currentDpi = first.area.dpi;
}

// The intro's window or the screen saver's, with its device context and canvas.
bool WindowsMachine::createWindow() {
    const bool registered =
        saver.mode != ScreenSaver::Mode::none ? createSaverWindow() : createIntroWindow();
    if (!registered || window == nullptr)
        return cannotOpenWindow();
    windowDc = GetDC(window);
    return resizeCanvas();
}

bool WindowsMachine::cannotOpenWindow() {
    failureText = "cannot open a window (error " + std::to_string(GetLastError()) + ")";
    return false;
}

bool WindowsMachine::createIntroWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = machineWindowProcedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr; // every pixel is drawn by the machine
    wc.lpszClassName = windowClass;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = 960;
    int height = 720;
    placeFirstWindow(x, y, width, height);
    window = CreateWindowExW(0, windowClass, L"copperstar", windowStyle, x, y, width, height,
                             nullptr, nullptr, instance, this);
    return true;
}

void WindowsMachine::destroyWindow() {
    if (canvasDc != nullptr) {
        SelectObject(canvasDc, canvasOld);
        DeleteDC(canvasDc);
    }
    if (canvasBitmap != nullptr)
        DeleteObject(canvasBitmap);
    canvasDc = nullptr;
    canvasBitmap = nullptr;
    canvas = nullptr;
    canvasWidth = canvasHeight = 0;
    if (fullscreen)
        SetThreadExecutionState(ES_CONTINUOUS);
    fullscreen = false;
    if (window != nullptr) {
        HWND gone = window;
        window = nullptr; // no message reaches the machine from here on
        SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
        DestroyWindow(gone);
        // The window's last messages, so that it disappears from the screen at once.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    windowDc = nullptr;
    shown = false;
}

// The DIB section the size of the client area: 32-bit pixels, rows from the top.
bool WindowsMachine::resizeCanvas() {
    RECT client{};
    GetClientRect(window, &client);
    const int width = std::max<int>(1, client.right);
    const int height = std::max<int>(1, client.bottom);
    if (canvas != nullptr && width == canvasWidth && height == canvasHeight)
        return true;
    if (canvasDc == nullptr)
        canvasDc = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || canvasDc == nullptr) {
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        failureText = "cannot draw into the window: no memory for its picture";
        return false;
    }
    HGDIOBJ previous = SelectObject(canvasDc, bitmap);
    if (canvasBitmap == nullptr)
        canvasOld = previous;
    else
        DeleteObject(canvasBitmap);
    canvasBitmap = bitmap;
    canvas = static_cast<uint32_t*>(bits);
    canvasWidth = width;
    canvasHeight = height;
    screen.fullRedraw = true;
    return true;
}

// Borderless fullscreen over the monitor the window is on, and back to the window as it was.
void WindowsMachine::setFullscreen(bool on) {
    if (window == nullptr || on == fullscreen)
        return;
    fullscreen = on;
    if (on) {
        windowedPlacement.length = sizeof(WINDOWPLACEMENT);
        GetWindowPlacement(window, &windowedPlacement);
        windowedStyle = GetWindowLongPtrW(window, GWL_STYLE);
        SetWindowLongPtrW(window, GWL_STYLE,
                          (windowedStyle & ~LONG_PTR(WS_OVERLAPPEDWINDOW)) | WS_POPUP);
        refit();
        // Nobody touches a key while watching: the display stays on while fullscreen lasts.
        SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    } else {
        SetThreadExecutionState(ES_CONTINUOUS);
        SetWindowLongPtrW(window, GWL_STYLE, windowedStyle);
        SetWindowPlacement(window, &windowedPlacement);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    updatePointer();
    screen.fullRedraw = true;
}

// After a change of the displays (one gone, another resolution): fullscreen covers the monitor
// the window is now on; a window that is on no monitor comes back to the nearest one.
void WindowsMachine::refit() {
    if (window == nullptr)
        return;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info) == 0)
        return;
    if (fullscreen) {
        const RECT& m = info.rcMonitor;
        SetWindowPos(window, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    } else if (MonitorFromWindow(window, MONITOR_DEFAULTTONULL) == nullptr) {
        RECT r{};
        GetWindowRect(window, &r);
        const RECT& work = info.rcWork;
        SetWindowPos(window, nullptr,
                     windowOrigin(r.right - r.left, work.left, work.right - work.left),
                     windowOrigin(r.bottom - r.top, work.top, work.bottom - work.top), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    resizeCanvas();
    screen.fullRedraw = true;
}

// Moved to a monitor of another scale (dpi, Windows' suggested outer rectangle): a window that
// showed the picture at a whole multiple shows it at the whole multiple for the new scale (as
// large to the eye, as far as the work area allows), any other window at Windows' suggestion.
void WindowsMachine::dpiChanged(int dpi, const RECT& suggested) {
    if (fullscreen || window == nullptr)
        return;
    RECT client{};
    GetClientRect(window, &client);
    const int unitW = unitWidth(options);
    const int unitH = unitHeight(options);
    int width = suggested.right - suggested.left;
    int height = suggested.bottom - suggested.top;
    const int times = client.right / unitW;
    if (times > 0 && client.right == times * unitW && client.bottom == times * unitH &&
        currentDpi > 0) {
        HMONITOR monitor = MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        int ignored = 0;
        const RECT frame = decorations(monitor, ignored);
        const int frameWidth = frame.right - frame.left;
        const int frameHeight = frame.bottom - frame.top;
        int wanted = std::max(1, times * dpi / currentDpi);
        if (GetMonitorInfoW(monitor, &info) != 0) {
            const RECT& work = info.rcWork;
            const int fits = std::min((work.right - work.left - frameWidth) / unitW,
                                      (work.bottom - work.top - frameHeight) / unitH);
            wanted = std::clamp(fits, 1, wanted);
        }
        width = wanted * unitW + frameWidth;
        height = wanted * unitH + frameHeight;
    }
    currentDpi = dpi;
    SetWindowPos(window, nullptr, suggested.left, suggested.top, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowsMachine::showMode(uint8_t mode) {
    clearScreen();
    if (window == nullptr)
        return;
    if (mode != videoModeGraphics && shown) {
        if (consoleKind != ConsoleKind::screen) {
            // The text mode ends the picture: the window goes before the closing text is
            // written in the console.
            destroyWindow();
            return;
        }
        showScreen(); // black until the text screen shows
        return;
    }
    if (mode == videoModeGraphics && !shown) {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        shown = true;
        if (options.fullscreen)
            setFullscreen(true);
        pointerMoved(); // counts as moved: hidden at once in fullscreen
        probeDisplayRetraceOnce();
    }
    showScreen();
}

bool WindowsMachine::pictureVisible() {
    return shown && !minimized;
}

// Only the window rows and columns that show changed pixels are scaled and sent to the window
// (windowed/software_screen.h), each changed band on its own, so that the system copies no
// unchanged pixel between them (under Wine each copy is the window surface's and then the X
// server's); GDI batches the calls and the window never shows half a frame.
void WindowsMachine::showScreen() {
    if (canvas == nullptr || windowDc == nullptr)
        return;
    const SoftwareDrawn drawn =
        drawSoftwareScreen(drawer, {canvas, canvasWidth, canvasHeight, canvasWidth, 0}, screen,
                           screen.colours.data(), videoMode() == videoModeGraphics, options);
    GdiFlush();
    if (drawn.whole) {
        sendToWindow(0, 0, canvasWidth, canvasHeight);
        return;
    }
    for (int i = 0; i < drawn.bandCount; ++i) {
        const PixelRect& b = drawer.bands[std::size_t(i)];
        sendToWindow(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    }
}

void WindowsMachine::sendToWindow(int x, int y, int width, int height) {
    BitBlt(windowDc, x, y, width, height, canvasDc, x, y, SRCCOPY);
}

void WindowsMachine::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (textScreenOpen) {
        RECT client{};
        GetClientRect(window, &client);
        drawTextScreen(dc, client);
    } else if (canvas != nullptr) {
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, canvasDc, ps.rcPaint.left, ps.rcPaint.top,
               SRCCOPY);
    }
    EndPaint(window, &ps);
}

} // namespace copperstar
