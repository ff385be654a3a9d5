// UTF-8 and UTF-16, the program's text and the text of Windows' wide calls.
#pragma once

#include <string>

namespace copperstar {

std::wstring wideText(const std::string& utf8);
// Up to the first null character.
std::string utf8Text(const wchar_t* wide);

} // namespace copperstar
