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

} // namespace copperstar
