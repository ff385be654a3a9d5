// The screenshot key's file on Windows: the system's part of windowed_machine.h's screenshot,
// "create this new file and write these bytes".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "windowed/windowed_machine.h"

namespace copperstar {

// Creates path (UTF-8) with CREATE_NEW (never over a name that exists: Outcome::exists) and
// writes bytes into it whole; a file that could not be written whole is removed again. The
// error is the system's message.
NewFile createNewFileExclusively(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes the folder at path (UTF-8), and the folders above it that are missing; nothing where
// it is there already (a failure shows when a file is created in it).
void makeFolder(const std::string& path);

} // namespace copperstar
