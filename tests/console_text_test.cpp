#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "machine/console_text.h"

namespace copperstar {
namespace {

std::string consoleText(const std::string& bytes) {
    std::string out;
    // No length is passed, so the bytes must hold a '$' to mark where the text ends.
    appendConsoleText(reinterpret_cast<const uint8_t*>(bytes.c_str()), out);
    return out;
}

TEST(ConsoleText, PrintableBytesAgreeWithTheSystemsCodePage437) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    ASSERT_NE(cd, iconv_t(-1));
    // Starts at 0x20 because iconv maps the lower bytes to control characters, where the console
    // has glyphs such as U+263A for 0x01. 0x7F is left out for the same reason (U+2302 here), and
    // '$' because it ends the text.
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == '$' || b == 0x7F)
            continue;
        char in[1] = {char(b)};
        char out[8] = {};
        // iconv advances these pointers and lowers the counts, so each byte needs fresh ones;
        // afterwards out to outPtr is exactly the converted character, three bytes for 0xB3
        // (U+2502).
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), size_t(-1)) << b;
        EXPECT_EQ(consoleText(std::string(1, char(b)) + "$"), std::string(out, outPtr)) << b;
    }
    iconv_close(cd);
}

TEST(ConsoleText, LinesBulletsGlyphsAndTheEnd) {
    struct Case {
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"\xFE one\r\n  two\r\n$", "\u25A0 one\n  two\n"},
        {"a\r\n\r\nb$", "a\n\nb"},
        {"cr\rlf\ntab\t$", "cr\rlf\ntab\t"},
        {"\x01\x02\x7F$", "\u263A\u263B\u2302"},
        {"\xFF\x80\xB3$", "\u00A0\u00C7\u2502"},
        {"before$after$", "before"},
        {"$", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(consoleText(c.bytes), c.utf8) << c.bytes;
}

// Where the terminal is not UTF-8: plain ASCII stand-ins, the lines and controls as in UTF-8.
TEST(ConsoleText, AsciiStandInsForEveryGlyph) {
    auto ascii = [](const std::string& bytes) {
        std::string out;
        appendConsoleText(reinterpret_cast<const uint8_t*>(bytes.c_str()), out,
                          ConsoleCharset::ascii);
        return out;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"\xFE one\r\n  two\r\n$", "* one\n  two\n"},
        {"cr\rlf\ntab\t$", "cr\rlf\ntab\t"},
        {"\x82t\x82 \x9A\x81"
         "ber \x91 \xAB$",
         "ete Uuber ae 1/2"},
        {"\xC9\xCD\xBB\xBA\xB3\xDB\x7F$", "+=+||#^"},
        {"\xFA\xFF\x01$", ". o"},
        {"before$after$", "before"},
    };
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(ascii(bytes), shown) << bytes;
    for (int b = 0; b < 0x100; ++b) {
        const std::string standIn = cp437Ascii(uint8_t(b));
        EXPECT_FALSE(standIn.empty()) << b;
        EXPECT_LE(standIn.size(), 3u) << b;
        for (char c : standIn)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(standIn, std::string(1, char(b)));
        }
    }
    EXPECT_EQ(consoleText("\xFE$"), "\u25A0"); // the UTF-8 form is unchanged
}

TEST(ConsoleText, EscapesWhatCouldDriveTheTerminal) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain --text=1", "plain --text=1"},
        {"tab\there", "tab\\there"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {"C:\\dos\r", "C:\\\\dos\\r"}, // a backslash is doubled, so an escape is never ambiguous
        {"gr\xc3\xbc\xc3\x9f \xe2\x98\x85 \xf0\x9f\x8e\xae",
         "gr\xc3\xbc\xc3\x9f \xe2\x98\x85 \xf0\x9f\x8e\xae"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"}, // U+009B, the one-byte CSI, as UTF-8
        {"\x9b"
         "31m",
         "\\x9b31m"},                                            // the raw byte
        {"\xc3", "\\xc3"},                                       // cut short
        {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"}, // overlong, surrogate
        {"ring\xe2\x80\xaegnp.obj \xe2\x81\xa6x\xd8\x9c",
         "ring\\u202egnp.obj \\u2066x\\u061c"}, // they would turn the rest of the line round
        {"\xef\xbb\xbfscale = 2 \xe2\x80\x8b\xe2\x81\xa0",
         "\\ufeffscale = 2 \\u200b\\u2060"}, // invisible: a byte-order mark, zero widths
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapeForTerminal(c.text), c.shown) << c.text;
}

} // namespace
} // namespace copperstar
