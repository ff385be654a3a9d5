// Text quoted for the windowed programs' messages: the options' errors, the settings file's
// warnings and the lines about files name what the user gave as 'TEXT', made safe for a
// terminal. One helper for every host and every message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace copperstar {

// How the system writes its paths: with '/' (and a '\\' in a name shown as "\\\\", so that every
// escape reads one way), or as Windows writes them, '\\' the separator and shown as it is. Set
// once at start by a host whose system is Windows; every message of the windowed layer follows.
enum class PathStyle : uint8_t { posix, windows };
void setPathStyle(PathStyle style);
PathStyle pathStyle();
// The separator of the path style: '/' or '\\'.
char pathSeparator();

// A path (or any text the user gave) made safe for a terminal: its control characters, bytes
// that are not UTF-8 and bidirectional marks escaped; in the Windows style a '\\' stays single.
std::string shownText(std::string_view text);
// 'TEXT', as shownText shows it.
std::string quotedText(std::string_view text);

} // namespace copperstar
