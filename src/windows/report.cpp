// The Windows host's opt-in report (COPPERSTAR_REPORT=<file>, as on the desktop but for the
// start-up time): WindowedMachine's lines, written when the program ends.
#include "windows/windows_machine.h"

#include <cstdio>
#include <cwchar>

namespace copperstar {

void WindowsMachine::startReport() {
    if (const wchar_t* path = _wgetenv(L"COPPERSTAR_REPORT"); path != nullptr)
        reportPath = path;
    reportAsked = !reportPath.empty();
}

void WindowsMachine::writeReport() {
    if (reportPath.empty())
        return;
    std::FILE* f = _wfopen(reportPath.c_str(), L"w");
    reportPath.clear(); // once
    if (f == nullptr)
        return;
    writeReportLines(f);
    std::fclose(f);
}

} // namespace copperstar
