/* Starts a program with a command line exactly as given (COPPERSTAR_COMMAND_LINE, UTF-8), as a
 * Windows shell or shortcut hands it over, the standard handles inherited: so that a test sees
 * how the program splits the line itself. Exits with the program's status (255 where it could
 * not start). */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(void) {
    static wchar_t line[32768];
    const char* text = getenv("COPPERSTAR_COMMAND_LINE");
    STARTUPINFOW start = {sizeof start};
    PROCESS_INFORMATION process;
    DWORD status = 255;
    if (text == NULL || MultiByteToWideChar(CP_UTF8, 0, text, -1, line, 32768) == 0) {
        fprintf(stderr, "no COPPERSTAR_COMMAND_LINE\n");
        return 255;
    }
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process)) {
        fprintf(stderr, "cannot start (error %lu)\n", GetLastError());
        return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    return (int)status;
}
