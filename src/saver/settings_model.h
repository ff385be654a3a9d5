// The screen saver's settings dialog, without its window: the two settings it offers (how the
// picture is fitted, square pixels) read from the settings file's text and written back into
// it, every other line kept as it was. The file is the one the program reads at start, so
// what the dialog sets is what the saver, and the program in its window, then show.
#pragma once

#include <string>
#include <string_view>

#include "windowed/options.h"

namespace copperstar {

struct SaverSettings {
    Scaling scaling = Scaling::sharp;
    bool squarePixels = false;
};

// The settings as the program would take them from text (bad lines as the program ignores
// them); the defaults where text is empty.
SaverSettings readSaverSettings(std::string_view text);

// text with the dialog's settings in it: the first "scaling" and "square-pixels" lines take the
// new values (later ones of the same name go, as they would override them), a setting that has
// no line is added at the end; comments, blank lines and other settings stay as they are. The
// lines end as text's first line ends ("\r\n" or "\n"; "\n" in an empty text).
std::string writeSaverSettings(std::string_view text, const SaverSettings& settings);

} // namespace copperstar
