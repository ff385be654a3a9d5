// The command line as Windows programs split it, and the folder values' forms of Windows.
#pragma once

#include <string>
#include <vector>

namespace copperstar {

// The arguments of a command line (UTF-8), after the program's name, split as the C runtime
// and CommandLineToArgvW split them: blanks between arguments, "..." quoting blanks, two
// quotes inside quotes one quote, 2N backslashes before a quote N backslashes (the quote
// quoting or ending a quote), 2N+1 N and a quote. One difference: inside quotes, backslashes
// just before the closing quote at the end of an argument are kept as they are, so that a
// folder given as "C:\My Shots\" arrives as C:\My Shots\ (not as C:\My Shots"). "/?" is taken
// for --help.
std::vector<std::string> splitCommandLine(const std::wstring& line);

// A folder value as Windows users write it: each %NAME% of the environment replaced with its
// value (an unknown one kept), "~\" or "~/" at its start the user's profile folder (home), and
// every '/' a '\'.
std::string expandFolder(const std::string& folder, const std::string& home);

} // namespace copperstar
