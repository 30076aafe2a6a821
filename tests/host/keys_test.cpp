/*
 * Checks the translation of host keys into the scan code and character pairs that a PC BIOS
 * stores. KeyByName takes named keys with their shift state, and KeyWithCtrlOrAlt takes characters
 * of the main block. Both return an optional, which Code turns into one number for comparing.
 */
#include "host/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string name;
    // The flags are in the order Shift, Ctrl, Alt.
    host::Shifts shifts;
    int code;  // scan code << 8 | character, -1: nothing stored
};

// Esc, scan code 0x01 with character 0x1B, becomes 0x011B.
int Code(const std::optional<machine::KeyStroke>& key) { return key ? key->scanCode << 8 | key->character : -1; }

TEST(Keys, NamedKeysWithShiftCtrlAndAlt) {
    const Case cases[] = {
        {"Tab", {true, false, false}, 0x0F00},       {"Enter", {false, true, false}, 0x1C0A},
        {"Backspace", {false, true, false}, 0x0E7F}, {"F1", {true, false, false}, 0x5400},
        {"F10", {false, true, false}, 0x6700},       {"F12", {false, false, true}, 0x8C00},
        {"Left", {false, true, false}, 0x7300},      {"PgUp", {false, true, false}, 0x8400},
        {"Home", {true, false, false}, 0x4700},      {"Up", {true, true, false}, 0x8D00},  // Ctrl wins over Shift
        {"Del", {false, true, true}, 0xA300},        {"Esc", {}, 0x011B},                  // Alt wins over Ctrl
        {"NoSuchKey", {true, false, false}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Code(host::KeyByName(c.name, c.shifts)), c.code) << c.name;
}

TEST(Keys, MainBlockWithCtrlOrAlt) {
    const host::Shifts ctrl{false, true, false}, alt{false, false, true};
    // Ctrl turns a letter into its place in the alphabet, so 'z' gives 26, 0x1A. Alt leaves the
    // character 0, and only the scan code tells the keys apart.
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('a', ctrl)), 0x1E01);
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('z', ctrl)), 0x2C1A);
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('[', ctrl)), 0x1A1B);
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('6', ctrl)), 0x071E);
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('1', ctrl)), -1);
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('x', alt)), 0x2D00);
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('1', alt)), 0x7800);
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('0', alt)), 0x8100);
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('=', alt)), 0x8300);
    // With neither Ctrl nor Alt there is no result, even for an ordinary letter.
    EXPECT_EQ(Code(host::KeyWithCtrlOrAlt('q', {})), -1);
}

}  // namespace
