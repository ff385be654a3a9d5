// The desktop program's settings file: every option of the command line as one NAME = VALUE
// line, read at start and then overridden by the command line. Nothing here touches SDL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/options.h"

namespace copperstar {

// The file read when the command line names none: $XDG_CONFIG_HOME/copperstar/copperstar.conf,
// or ~/.config/copperstar/copperstar.conf where XDG_CONFIG_HOME is not set or not an absolute
// path; empty where neither that nor HOME is known.
std::string defaultConfigPath(const char* xdgConfigHome, const char* home);

// Applies the settings text to options. Each line is blank, a comment (its first character
// other than blanks is '#') or NAME = VALUE, blanks around either ignored; NAME is a long
// option without its dashes (not config, help or version). A later line wins; a window line
// replaces a scale line and the other way round. A screenshot-dir value starting with "~/" is
// taken from home. Each bad line is one warning ("FILE:LINE: ..."), and leaves options as it
// found them.
std::vector<std::string> applyConfigText(std::string_view text, std::string_view fileName,
                                         const char* home, DesktopOptions& options);

struct ConfigRead {
    bool found = false;                // the file was there and was read
    int error = 0;                     // errno where it could not be read (ENOENT: not there)
    std::vector<std::string> warnings; // one line each, without the program's name
};

// Reads the file at path into options (at most 64 KiB of it; a longer file is a warning).
ConfigRead readConfigFile(const std::string& path, const char* home, DesktopOptions& options);

} // namespace copperstar
