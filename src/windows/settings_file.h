// The settings file on Windows: its text read through the file's UTF-16 name, so that a path in
// any script opens on every Windows, whatever its code page.
#pragma once

#include <string>

#include "windowed/config_file.h"

namespace copperstar {

// The loader of readConfigFile: path in UTF-8. Only a file on disk is read (not a folder, a
// device or a pipe); error is an errno value (ENOENT where there is no file).
ConfigText loadWindowsConfigText(const std::string& path);

} // namespace copperstar
