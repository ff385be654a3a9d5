// The console's character set: the bytes a program prints through the system (code page 437)
// as the UTF-8 text of a modern terminal, or as plain ASCII where the terminal's character set
// is not UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace copperstar {

// The Unicode character that code page 437 shows for byte b.
char32_t cp437Character(uint8_t b);

// Appends to out the UTF-8 form of the bytes before the first '$' of text. CR LF becomes one
// newline; a CR or LF alone, the tab, the bell and the backspace stay control characters; every
// other byte becomes the character the console shows for it (FEh is the square bullet).
void appendConsoleText(const uint8_t* text, std::string& out);

// The characters a console text is written in.
enum class ConsoleCharset { utf8, ascii };

// As above in the given character set. In ASCII each character code page 437 shows beyond
// ASCII becomes a plain ASCII stand-in of one to three characters (the bullet FEh is '*',
// accented letters their base letter, box lines '+', '-', '|' and '=', blocks '#').
void appendConsoleText(const uint8_t* text, std::string& out, ConsoleCharset charset);

// The ASCII stand-in for the character code page 437 shows for byte b (b itself from 20h to
// 7Eh).
const char* cp437Ascii(uint8_t b);

// Text safe to show on a terminal, as the programs' messages quote paths and option text:
// control characters (C0, DEL, and C1 written as UTF-8), backslashes and bytes that are not
// well-formed UTF-8 become C escapes (\n, \t, \\, \x1b, ...), and the bidirectional formatting
// characters (U+202E and its kind) become \u202e; everything else passes.
std::string escapeForTerminal(std::string_view text);

} // namespace copperstar
