// The settings file on Windows: its text read through the file's UTF-16 name, so that a path in
// any script opens on every Windows, whatever its code page.
#pragma once

#include <string>

#include "windowed/config_file.h"

namespace copperstar {

// A settings file's bytes as the settings' UTF-8 text: UTF-16 (little- or big-endian, as
// Notepad's "Unicode" saves it) where a byte-order mark says so, else as they are (UTF-8, with
// or without its mark, which the settings' reading skips); at most maxConfigBytes + 1 bytes of
// text, so that a longer file is still one warning.
std::string settingsTextAsUtf8(std::string bytes);

// The loader of readConfigFile: path in UTF-8, the text as settingsTextAsUtf8 gives it. Only a file
// on disk is read (not a folder, a device or a pipe); error is an errno value (ENOENT where there
// is no file).
ConfigText loadWindowsConfigText(const std::string& path);

} // namespace copperstar
