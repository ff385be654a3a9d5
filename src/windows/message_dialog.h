// The program's words where it has no console (started from Explorer or a shortcut): one
// dialog for the help, an error or all of the start's warnings together, its text in a
// fixed-width font (the help's columns stay columns) and the dialog never larger than the
// screen's work area (the text scrolls instead), an OK button that Enter and ESC press too.
#pragma once

#include <string>

namespace copperstar {

enum class DialogKind { information, warning, error };

// Shows text (UTF-8, lines separated by '\n') with the kind's icon until it is closed.
void showMessageDialog(const std::string& text, DialogKind kind);

} // namespace copperstar
