/* The preview's parent window, as Windows' screen saver settings make one: a plain window with
   a client area of the size given (WIDTH HEIGHT), without a frame so that its X window is its
   client area under Wine. Writes its handle in decimal on standard output, then runs until its
   process is ended. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int main(int argc, char** argv) {
    int width = argc > 2 ? atoi(argv[1]) : 200;
    int height = argc > 2 ? atoi(argv[2]) : 150;
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = L"preview-parent";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"preview-parent", L"preview parent",
                                  WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, width, height,
                                  NULL, NULL, wc.hInstance, NULL);
    if (window == NULL)
        return 1;
    printf("%llu\n", (unsigned long long)(UINT_PTR)window);
    fflush(stdout);
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
