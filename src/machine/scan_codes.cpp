#include "machine/scan_codes.h"

#include <array>

namespace copperstar {

namespace {

constexpr uint16_t extended = 0x100; // the code follows an E0h prefix
constexpr uint16_t usagePrintScreen = 0x46;
constexpr uint16_t usagePause = 0x48;

// Set-1 make code by USB usage; 0 where the PC keyboard has no such key.
constexpr std::array<uint16_t, 232> makeCodes = [] {
    std::array<uint16_t, 232> t{};
    // Letters A-Z (usages 04h-1Dh).
    constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i)
        t[0x04 + i] = letters[i];
    // Digits 1-9, 0 (usages 1Eh-27h).
    for (int i = 0; i < 10; ++i)
        t[0x1E + i] = uint16_t(0x02 + i);
    t[0x28] = 0x1C; // Enter
    t[0x29] = 0x01; // Escape
    t[0x2A] = 0x0E; // Backspace
    t[0x2B] = 0x0F; // Tab
    t[0x2C] = 0x39; // Space
    t[0x2D] = 0x0C; // - _
    t[0x2E] = 0x0D; // = +
    t[0x2F] = 0x1A; // [ {
    t[0x30] = 0x1B; // ] }
    t[0x31] = 0x2B; // \ |
    t[0x32] = 0x2B; // the key beside Enter on international keyboards
    t[0x33] = 0x27; // ; :
    t[0x34] = 0x28; // ' "
    t[0x35] = 0x29; // ` ~
    t[0x36] = 0x33; // , <
    t[0x37] = 0x34; // . >
    t[0x38] = 0x35; // / ?
    t[0x39] = 0x3A; // Caps Lock
    for (int i = 0; i < 10; ++i)
        t[0x3A + i] = uint16_t(0x3B + i); // F1-F10
    t[0x44] = 0x57;                       // F11
    t[0x45] = 0x58;                       // F12
    t[0x47] = 0x46;                       // Scroll Lock
    t[0x49] = extended | 0x52;            // Insert
    t[0x4A] = extended | 0x47;            // Home
    t[0x4B] = extended | 0x49;            // Page Up
    t[0x4C] = extended | 0x53;            // Delete
    t[0x4D] = extended | 0x4F;            // End
    t[0x4E] = extended | 0x51;            // Page Down
    t[0x4F] = extended | 0x4D;            // Right
    t[0x50] = extended | 0x4B;            // Left
    t[0x51] = extended | 0x50;            // Down
    t[0x52] = extended | 0x48;            // Up
    t[0x53] = 0x45;                       // Num Lock
    t[0x54] = extended | 0x35;            // keypad /
    t[0x55] = 0x37;                       // keypad *
    t[0x56] = 0x4A;                       // keypad -
    t[0x57] = 0x4E;                       // keypad +
    t[0x58] = extended | 0x1C;            // keypad Enter
    constexpr uint8_t keypad[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};
    for (int i = 0; i < 10; ++i)
        t[0x59 + i] = keypad[i]; // keypad 1-9, 0
    t[0x63] = 0x53;              // keypad .
    t[0x64] = 0x56;              // the extra key beside left Shift
    t[0x65] = extended | 0x5D;   // Menu
    t[0x87] = 0x73;              // Japanese Ro
    t[0x88] = 0x70;              // Katakana/Hiragana
    t[0x89] = 0x7D;              // Yen
    t[0x8A] = 0x79;              // Henkan
    t[0x8B] = 0x7B;              // Muhenkan
    t[0xE0] = 0x1D;              // left Ctrl
    t[0xE1] = 0x2A;              // left Shift
    t[0xE2] = 0x38;              // left Alt
    t[0xE3] = extended | 0x5B;   // left Windows
    t[0xE4] = extended | 0x1D;   // right Ctrl
    t[0xE5] = 0x36;              // right Shift
    t[0xE6] = extended | 0x38;   // right Alt
    t[0xE7] = extended | 0x5C;   // right Windows
    return t;
}();

} // namespace

std::size_t pcScanCodes(uint16_t usage, bool pressed, uint8_t (&out)[maxScanCodeBytes]) {
    if (usage == usagePause) {
        // Pause sends its whole make and break sequence on the press and nothing on release.
        if (!pressed)
            return 0;
        constexpr uint8_t pause[6] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        for (std::size_t i = 0; i < 6; ++i)
            out[i] = pause[i];
        return 6;
    }
    if (usage == usagePrintScreen) {
        // Print Screen arrives as a fake left Shift followed by keypad * (both extended).
        constexpr uint8_t make[4] = {0xE0, 0x2A, 0xE0, 0x37};
        constexpr uint8_t release[4] = {0xE0, 0xB7, 0xE0, 0xAA};
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = pressed ? make[i] : release[i];
        return 4;
    }
    if (usage >= makeCodes.size() || makeCodes[usage] == 0)
        return 0;
    const uint16_t code = makeCodes[usage];
    std::size_t n = 0;
    if ((code & extended) != 0)
        out[n++] = 0xE0;
    out[n++] = uint8_t((code & 0x7F) | (pressed ? 0x00 : 0x80));
    return n;
}

} // namespace copperstar
