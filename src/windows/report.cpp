// The Windows host's opt-in report (COPPERSTAR_REPORT=<file>): its file (the report itself,
// without the start-up time, is WindowedMachine::writeReport, when the program ends).
#include "windows/windows_machine.h"

#include <cstdio>
#include <cwchar>

namespace copperstar {

void WindowsMachine::startReport() {
    if (const wchar_t* path = _wgetenv(L"COPPERSTAR_REPORT"); path != nullptr)
        reportPath = path;
    reportAsked = !reportPath.empty();
}

std::FILE* WindowsMachine::openReportFile() {
    return _wfopen(reportPath.c_str(), L"w");
}

} // namespace copperstar
