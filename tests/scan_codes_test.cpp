#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "machine/scan_codes.h"

namespace copperstar {
namespace {

std::vector<uint8_t> codes(uint16_t usage, bool pressed) {
    uint8_t out[maxScanCodeBytes];
    const std::size_t n = pcScanCodes(usage, pressed, out);
    return std::vector<uint8_t>(out, out + n);
}

TEST(ScanCodes, MakeAndBreakCodesOfSetOne) {
    using V = std::vector<uint8_t>;
    struct Case {
        uint16_t usage; // USB HID keyboard usage (SDL scancode)
        V press;
        V release;
    } cases[] = {
        {0x29, {0x01}, {0x81}},                                     // Escape
        {0x04, {0x1E}, {0x9E}},                                     // A
        {0x1D, {0x2C}, {0xAC}},                                     // Z
        {0x27, {0x0B}, {0x8B}},                                     // 0
        {0x28, {0x1C}, {0x9C}},                                     // Enter
        {0x2C, {0x39}, {0xB9}},                                     // Space
        {0x45, {0x58}, {0xD8}},                                     // F12
        {0x4F, {0xE0, 0x4D}, {0xE0, 0xCD}},                         // Right
        {0x52, {0xE0, 0x48}, {0xE0, 0xC8}},                         // Up
        {0x58, {0xE0, 0x1C}, {0xE0, 0x9C}},                         // keypad Enter
        {0x54, {0xE0, 0x35}, {0xE0, 0xB5}},                         // keypad /
        {0x62, {0x52}, {0xD2}},                                     // keypad 0
        {0xE4, {0xE0, 0x1D}, {0xE0, 0x9D}},                         // right Ctrl
        {0xE6, {0xE0, 0x38}, {0xE0, 0xB8}},                         // right Alt
        {0xE1, {0x2A}, {0xAA}},                                     // left Shift
        {0x48, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},           // Pause
        {0x46, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}}, // Print Screen
        {0x00, {}, {}},                                             // no key
        {0x68, {}, {}},                                             // F13: none on a PC
        {0x1FF, {}, {}},                                            // beyond the table
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codes(c.usage, true), c.press) << c.usage;
        EXPECT_EQ(codes(c.usage, false), c.release) << c.usage;
    }
}

TEST(ScanCodes, EveryKeyHasItsOwnCodeAndBreaksWithBit7) {
    std::map<uint16_t, uint16_t> owner; // the make code, one byte or 0xE0 and one, as a number
    for (uint16_t usage = 0; usage < 0x100; ++usage) {
        std::vector<uint8_t> make = codes(usage, true);
        if (make.empty() || usage == 0x46 || usage == 0x48)
            continue;
        ASSERT_LE(make.size(), 2u) << usage;
        EXPECT_LT(make.back(), 0x80) << usage;
        if (make.size() == 2) {
            EXPECT_EQ(make[0], 0xE0) << usage;
        }
        std::vector<uint8_t> release = make;
        release.back() |= 0x80;
        EXPECT_EQ(codes(usage, false), release) << usage;
        // The two backslash keys (US and international) are one key of the PC keyboard.
        if (usage != 0x32) {
            const uint16_t code = make.size() == 2 ? uint16_t(make[0] << 8 | make[1]) : make[0];
            EXPECT_TRUE(owner.emplace(code, usage).second)
                << usage << " repeats the code of " << owner[code];
        }
    }
}

} // namespace
} // namespace copperstar
