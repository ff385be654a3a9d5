// The one quoting helper of the windowed programs' messages.
#include "windowed/quoting.h"

#include "machine/console_text.h"

namespace copperstar {

// Built by appending: GCC 12's -Wrestrict takes an operator+ of a literal and a temporary for
// an overlapping copy (a false positive of its standard library).
std::string quotedText(std::string_view text) {
    std::string out(1, '\'');
    out += escapeForTerminal(text);
    out += '\'';
    return out;
}

} // namespace copperstar
