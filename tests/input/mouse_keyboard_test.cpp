/*
 * Moves the simulated mouse and presses keys on the machine, then reads them back through the
 * input functions the program uses. Those functions take no machine argument and work on the one a
 * Rig has made current, so each test builds a Rig first.
 */
#include "input/mouse_keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/machine.h"

namespace {

struct Rig {
    machine::Machine m;
    machine::UseMachine use{m};
};

TEST(Mouse, RangesHoldThePositionHoweverFarItMoves) {
    Rig rig;
    input::MouseSetXRange(5, 635);
    input::MouseSetYRange(5, 475);
    // Far more than the range is wide, so the position has to stop exactly at the lower bounds.
    rig.m.Rodent().Move(-100000, -100000);
    EXPECT_EQ(input::MouseX(), 5);
    EXPECT_EQ(input::MouseY(), 5);
    rig.m.Rodent().Move(100000, 100000);
    EXPECT_EQ(input::MouseX(), 635);
    EXPECT_EQ(input::MouseY(), 475);
    input::MouseMoveTo(200, 300);
    EXPECT_EQ(input::MouseX(), 200);
    EXPECT_EQ(input::MouseY(), 300);
}

TEST(Mouse, TheStartRatioMovesSlowerAcrossThanDown) {
    Rig rig;
    // Mickeys per 8 pixels, across and down: 48 mickeys give 24 pixels across but 32 down, ending
    // at (124, 132).
    input::MouseSetRatio(16, 12);
    input::MouseMoveTo(100, 100);
    rig.m.Rodent().Move(48, 48);  // mickeys
    EXPECT_EQ(input::MouseX(), 100 + 48 * 8 / 16);
    EXPECT_EQ(input::MouseY(), 100 + 48 * 8 / 12);
}

TEST(Mouse, EachButtonIsItsOwnBit) {
    struct Case {
        int down;
        bool left, right, middle;
    };
    using machine::Mouse;
    for (const Case& k : {Case{0, false, false, false}, Case{Mouse::kLeft | Mouse::kRight, true, true, false},
                          Case{Mouse::kMiddle, false, false, true}}) {
        Rig rig;
        for (const int button : {Mouse::kLeft, Mouse::kRight, Mouse::kMiddle}) {
            // Sets the released buttons explicitly as well as the pressed ones.
            rig.m.Rodent().SetButton(button, (k.down & button) != 0);
        }
        SCOPED_TRACE("buttons " + std::to_string(k.down));
        EXPECT_EQ(input::MouseLeft(), k.left);
        EXPECT_EQ(input::MouseRight(), k.right);
        EXPECT_EQ(input::MouseMiddle(), k.middle);
    }
}

TEST(Keyboard, CharactersGiveTheirCodeOtherKeysThousandPlusTheScanCode) {
    struct Case {
        machine::KeyStroke key;
        int code;
    };
    Rig rig;
    // Each stroke is a scan code and a character. F1 has no character and scan code 59, which
    // gives 1059. 0xE1 must come back as 225, not as a negative char.
    const Case cases[] = {{{0x1C, 13}, 13},  {{0x0E, 8}, 8},   {{0x1E, 'a'}, 97},  {{0x3B, 0}, 1059},
                          {{0x48, 0}, 1072}, {{0x01, 27}, 27}, {{0x10, 0xE1}, 225}};
    // All seven are pressed before the first is read, so their order is checked too.
    for (const Case& k : cases) rig.m.Keys().Press(k.key);
    for (const Case& k : cases) EXPECT_EQ(input::ReadKeyCode(), k.code);
}

}  // namespace
