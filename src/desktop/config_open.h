// The desktop's loader of the settings file: opened without ever blocking, read only when it
// is a regular file (a FIFO, a socket or a device is named and left alone).
#pragma once

#include <string>

#include "windowed/config_file.h"

namespace copperstar {

// What is at path: an error (ENOENT: nothing), a file that is not regular (with what it is), or
// the first maxConfigBytes + 1 bytes of the regular file.
ConfigText loadConfigTextWithoutBlocking(const std::string& path);

} // namespace copperstar
