// The windowed programs' settings file: every option of the command line as one NAME = VALUE
// line, read at start and then overridden by the command line. The text's rules and the reading
// of a regular file are here, for every host; a host whose system has files that must not be
// read (FIFOs, devices) opens the file its own way and hands the text over (ConfigLoader).
// Nothing here touches SDL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "windowed/options.h"

namespace copperstar {

// At most this much of a settings file is read; a longer file is a warning.
constexpr std::size_t maxConfigBytes = 64 * 1024;

// The file read when the command line names none: $XDG_CONFIG_HOME/copperstar/copperstar.conf,
// or ~/.config/copperstar/copperstar.conf where XDG_CONFIG_HOME is not set or not an absolute
// path; empty where neither that nor HOME is known.
std::string defaultConfigPath(const char* xdgConfigHome, const char* home);

// Applies the settings text to options. A leading UTF-8 byte-order mark is skipped. Each line
// is blank, a comment (its first character other than blanks is '#') or NAME = VALUE, blanks
// around either ignored, and a '#' after a blank starts a comment that ends the line. A value in
// double quotes ("...") is taken without them, blanks and '#' included; nothing but a comment
// may follow the closing quote. NAME is a long option without its dashes (not config, help or
// version). A later line wins; a window line replaces a scale line and the other way round. A
// screenshot-dir value starting with "~/" is taken from home. Each bad line is one warning
// ("FILE:LINE: ..."), and leaves options as it found them.
std::vector<std::string> applyConfigText(std::string_view text, std::string_view fileName,
                                         const char* home, HostOptions& options);

// What a host's loader found at a settings file's path.
struct ConfigText {
    int error = 0;               // errno where it could not be read (ENOENT: not there)
    const char* notRegular = ""; // not a regular file: what it is ("a FIFO"), and not read
    std::string text;            // the file's first maxConfigBytes + 1 bytes at most
};
using ConfigLoader = ConfigText (*)(const std::string& path);

// The plain loader, through the C library's stdio: for systems whose files never block a read.
ConfigText loadConfigText(const std::string& path);

struct ConfigRead {
    bool found = false;                // the file was there and was read
    int error = 0;                     // errno where it could not be read (ENOENT: not there)
    std::vector<std::string> warnings; // one line each, without the program's name
};

// Reads the file at path into options through load: a file that is not a regular file is one
// warning naming it and what it is, and is not read; only its first 64 KiB are read (a longer
// file is a warning, and its last line cut there is not read).
ConfigRead readConfigFile(const std::string& path, const char* home, HostOptions& options,
                          ConfigLoader load = loadConfigText);

} // namespace copperstar
