/*
 * Turns code page 437 bytes into terminal text through lookup tables, and separately makes
 * arbitrary text printable. For console text, appendConsoleText deals with line ends and a few
 * control codes itself, then sends each remaining byte either through cp437Character and the UTF-8
 * encoder or through cp437Ascii. The tables cover only 00h-1Fh and 80h-FFh, so both lookups treat
 * 20h-7Fh in code. escapeForTerminal uses none of these tables: it takes its input as UTF-8 and
 * checks each sequence before letting it through. Nothing is kept between calls except constant
 * tables.
 */
#include "machine/console_text.h"

#include <cstdio>

#include <array>

namespace copperstar {

namespace {

// Code page 437 glyphs of the control bytes 00h-1Fh.
constexpr std::array<char16_t, 32> lowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Code page 437, bytes 80h-FFh.
constexpr std::array<char16_t, 128> highGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8h
};

// ASCII stand-ins for the glyphs of bytes 00h-1Fh and 80h-FFh.
constexpr std::array<const char*, 32> lowAscii = {
    " ", "o", "o", "v",  "o", "o", "o", "*", "o", "o", "o", "o", "o", "o", "o", "*",
    ">", "<", "|", "!!", "P", "S", "-", "|", "^", "v", ">", "<", "L", "-", "^", "v",
};

// clang-format off
constexpr std::array<const char*, 128> highAscii = {
    "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A",  // 80h
    "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", "c", "L", "Y", "Pt", "f",  // 90h
    "a", "i", "o", "u", "n", "N", "a", "o", "?", "-", "-", "1/2", "1/4", "!", "<<", ">>",  // A0h
    "#", "#", "#", "|", "+", "+", "+", "+", "+", "+", "|", "+", "+", "+", "+", "+",  // B0h
    "+", "+", "+", "+", "-", "+", "+", "+", "+", "+", "+", "+", "+", "=", "+", "+",  // C0h
    "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "#", "#", "#", "#", "#",  // D0h
    "a", "ss", "G", "pi", "S", "s", "u", "t", "F", "Th", "O", "d", "oo", "f", "e", "n",  // E0h
    "=", "+-", ">=", "<=", "(", ")", "/", "~", "o", ".", ".", "v", "n", "2", "*", " ",  // F0h
};
// clang-format on

void appendUtf8(char32_t c, std::string& out) {
    // Three bytes are the longest form needed, since the glyph tables hold 16-bit values. U+25A0
    // splits into 2h, 16h and 20h and becomes E2 96 A0.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

// The high table starts at 80h, hence the subtraction: FEh reads entry 126, U+25A0.
char32_t cp437Character(uint8_t b) {
    if (b < 0x20)
        return lowGlyphs[b];
    if (b == 0x7F)
        return 0x2302;
    if (b >= 0x80)
        return highGlyphs[b - 0x80];
    return b;
}

const char* cp437Ascii(uint8_t b) {
    // Each character takes two places, itself and a zero, so a pointer into the table is already a
    // one-character C string: 'A' (41h) sits at 66 with its terminator at 67. The table is static
    // because callers receive pointers into it.
    static const auto printable = [] {
        std::array<char, 2 * 96> table{};
        for (int c = 0x20; c < 0x7F; ++c)
            table[std::size_t(2 * (c - 0x20))] = char(c);
        return table;
    }();
    if (b < 0x20)
        return lowAscii[b];
    if (b == 0x7F)
        return "^";
    if (b >= 0x80)
        return highAscii[b - 0x80];
    return &printable[std::size_t(2 * (b - 0x20))];
}

void appendConsoleText(const uint8_t* text, std::string& out) {
    appendConsoleText(text, out, ConsoleCharset::utf8);
}

void appendConsoleText(const uint8_t* text, std::string& out, ConsoleCharset charset) {
    // The '$' is the only end mark, so text must contain one, and a zero byte is converted like
    // other data.
    for (const uint8_t* p = text; *p != '$'; ++p) {
        const uint8_t b = *p;
        // Looking one byte ahead stays within the text, because a CR that comes last is followed
        // by the '$'.
        if (b == '\r' && p[1] == '\n') {
            out.push_back('\n');
            ++p;
        } else if (b == '\r' || b == '\n' || b == '\t' || b == 0x07 || b == 0x08) {
            out.push_back(char(b));
        } else if (charset == ConsoleCharset::ascii) {
            out += cp437Ascii(b);
        } else {
            appendUtf8(cp437Character(b), out);
        }
    }
}

std::string escapeForTerminal(std::string_view text) {
    std::string shown;
    auto escapeByte = [&](uint8_t byte) {
        static const char simple[] = "\aa\bb\tt\nn\vv\ff\rr";
        // The string holds pairs, a control byte and then the letter of its escape, hence the step
        // of two.
        for (const char* s = simple; *s != '\0'; s += 2)
            if (uint8_t(*s) == byte) {
                shown += '\\';
                shown += s[1];
                return;
            }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        shown += hex;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = uint8_t(text[i]);
        // Doubling the backslash keeps a typed backslash and n distinct from the escape of a real
        // newline.
        if (byte == '\\') {
            shown += "\\\\";
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == 0x7f) {
            escapeByte(byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            shown += char(byte);
            ++i;
            continue;
        }
        // A UTF-8 sequence passes whole when it is well formed and not a C1 control.
        const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
        // C0h and C1h could only start overlong forms and bytes above F4h would pass 10FFFFh, so
        // neither starts a sequence. The length test keeps the loop below from reading past the
        // end.
        bool good = length != 0 && byte <= 0xf4 && i + length <= text.size();
        // The shift leaves the lead byte's payload bits: five for length 2, four for 3, three for
        // 4.
        uint32_t point = byte & (0x7f >> length);
        for (std::size_t k = 1; good && k < length; ++k) {
            const auto next = uint8_t(text[i + k]);
            good = (next & 0xc0) == 0x80;
            point = (point << 6) | (next & 0x3f);
        }
        // Indexed by length, the least code point that needs that many bytes; a smaller one is an
        // overlong form, such as E0 80 80.
        static const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
        good = good && point >= lowest[length] && point <= 0x10ffff &&
               !(point >= 0xd800 && point <= 0xdfff) && !(point >= 0x80 && point <= 0x9f);
        // Only the lead byte is consumed, so the following bytes are judged afresh: E2 41 gives
        // \xe2 and then A, and the C1 control C2 9B gives \xc2\x9b.
        if (!good) {
            escapeByte(byte);
            ++i;
            continue;
        }
        // The bidirectional formatting characters reorder what follows them on the line, so a
        // name could show as another, and the invisible ones (a byte-order mark, zero-width
        // spaces and joiners) hide that two names differ: they are written as \uXXXX.
        const bool reorders = point == 0x061c || (point >= 0x200b && point <= 0x200f) ||
                              (point >= 0x202a && point <= 0x202e) ||
                              (point >= 0x2060 && point <= 0x2069) || point == 0xfeff;
        if (reorders) {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(point));
            shown += hex;
            i += length;
            continue;
        }
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}

} // namespace copperstar
