// The one quoting helper of the windowed programs' messages.
#include "windowed/quoting.h"

#include "machine/console_text.h"

namespace copperstar {

namespace {

PathStyle style = PathStyle::posix;

} // namespace

void setPathStyle(PathStyle newStyle) {
    style = newStyle;
}

PathStyle pathStyle() {
    return style;
}

char pathSeparator() {
    return style == PathStyle::windows ? '\\' : '/';
}

// In the Windows style each piece between backslashes is escaped on its own, and the
// backslashes between them are kept as they are.
std::string shownText(std::string_view text) {
    if (style != PathStyle::windows)
        return escapeForTerminal(text);
    std::string shown;
    for (;;) {
        const std::size_t slash = text.find('\\');
        shown += escapeForTerminal(text.substr(0, slash));
        if (slash == std::string_view::npos)
            return shown;
        shown += '\\';
        text.remove_prefix(slash + 1);
    }
}

// Built by appending: GCC 12's -Wrestrict takes an operator+ of a literal and a temporary for
// an overlapping copy (a false positive of its standard library).
std::string quotedText(std::string_view text) {
    std::string out(1, '\'');
    out += shownText(text);
    out += '\'';
    return out;
}

} // namespace copperstar
