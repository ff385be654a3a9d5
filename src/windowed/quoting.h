// Text quoted for the windowed programs' messages: the options' errors, the settings file's
// warnings and the lines about files name what the user gave as 'TEXT', made safe for a
// terminal. One helper for every host and every message.
#pragma once

#include <string>
#include <string_view>

namespace copperstar {

// 'TEXT', its control characters, bytes that are not UTF-8 and bidirectional marks escaped.
std::string quotedText(std::string_view text);

} // namespace copperstar
