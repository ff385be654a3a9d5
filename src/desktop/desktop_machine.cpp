// The desktop host: opening and closing, and the console.
#include "desktop/desktop_machine.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "desktop/host_parts.h"
#include "machine/console_text.h"
#include "windowed/start_up.h"

namespace copperstar {

namespace {

bool namesUtf8(const char* name) {
    if (name == nullptr)
        return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (strncasecmp(p, "UTF-8", 5) == 0 || strncasecmp(p, "UTF8", 4) == 0)
            return true;
    return false;
}

// The character set of the locale (LC_ALL, LC_CTYPE or LANG): UTF-8 where it is UTF-8, plain
// ASCII otherwise. A locale that is named but not installed is judged by its name. The
// program's own locale is put back: the window system's library names the window's title in
// it, and tools that look for the window read it in theirs.
ConsoleCharset consoleCharset() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const bool utf8 = namesUtf8(nl_langinfo(CODESET));
        std::setlocale(LC_CTYPE, saved.c_str());
        return utf8 ? ConsoleCharset::utf8 : ConsoleCharset::ascii;
    }
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return namesUtf8(value) ? ConsoleCharset::utf8 : ConsoleCharset::ascii;
    return ConsoleCharset::ascii;
}

} // namespace

DesktopMachine::DesktopMachine(const HostOptions& options)
    : WindowedMachine(options), charset(consoleCharset()) {
    startReport();
}

void DesktopMachine::noteOutputClosed() {
    consoleState.outputClosed = true;
}

void DesktopMachine::drawIntoForeignWindow(unsigned long window) {
    foreignState = {true, window};
}

DesktopMachine::~DesktopMachine() {
    close();
}

bool DesktopMachine::open() {
    consoleState.opened = true;
    if (!openDisplay()) {
        close();
        return false;
    }
    startClock();
    startPacing();
    return true;
}

void DesktopMachine::close() {
    writeReport();
    if (!consoleState.opened)
        return;
    consoleState.opened = false;
    closeDisplay();
}

// The console is standard output, in the locale's character set. Text after a Ctrl+C on the
// terminal starts on a line of its own, not after the ^C it echoed. A failed write (a full disk, a
// closed pipe) or a standard output closed from the start is one line on standard error, and the
// program then exits with status 1 (endedBadly()).
void DesktopMachine::writeConsole(const uint8_t* text) {
    if (foreignState.on)
        return; // a screen saver's intro ends without its closing text
    std::string out;
    if (!consoleState.written && interruptedByTerminal() && isatty(STDOUT_FILENO) == 1)
        out += '\n';
    consoleState.written = true;
    appendConsoleText(text, out, charset);
    if (consoleState.failed)
        return;
    const std::string failure =
        writeStandardOutputOrSay(out, "closing text", consoleState.outputClosed);
    if (failure.empty())
        return;
    consoleState.failed = true;
    sayLine(failure);
}

void DesktopMachine::endProgram() {
    std::fflush(stdout);
    close();
}

} // namespace copperstar
