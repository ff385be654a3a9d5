/* A log-off that another program cancels, as Windows sends it to the intro's window: the
 * question (WM_QUERYENDSESSION), then the answer that the session goes on (WM_ENDSESSION with
 * FALSE). Prints what the window answered to the question; status 1 if there is no window. */
#include <stdio.h>
#include <windows.h>

int main(void) {
    HWND window = FindWindowW(L"copperstar", L"copperstar");
    DWORD_PTR agreed = 0;
    if (window == NULL) {
        fprintf(stderr, "no copperstar window\n");
        return 1;
    }
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                             &agreed)) {
        fprintf(stderr, "no answer to WM_QUERYENDSESSION\n");
        return 1;
    }
    SendMessageTimeoutW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, NULL);
    printf("%s\n", agreed ? "agreed" : "refused");
    return 0;
}
