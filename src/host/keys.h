// Keys as a US keyboard and its BIOS report them: (scan code, character).
#pragma once

#include <optional>
#include <string_view>

#include "machine/keyboard.h"

namespace host {

// A character typed on a US keyboard, shifted where it needs Shift. Bytes of
// code page 437 that no key types come with scan code 0, as Alt+keypad gives them.
machine::KeyStroke KeyForCharacter(std::uint8_t cp437);
// Enter, Backspace, Esc, Tab, Space, F1..F12, Up, Down, Left, Right, Home,
// End, PgUp, PgDn, Ins, Del (any case).
std::optional<machine::KeyStroke> KeyByName(std::string_view name);

struct Shifts {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// A named key with shift keys held, as the keyboard BIOS stores it; Ctrl and Alt
// go before Shift, as on the real keyboard. Space, Enter, Backspace, Esc and
// Tab keep their characters where the BIOS keeps them.
std::optional<machine::KeyStroke> KeyByName(std::string_view name, Shifts shifts);
// A key of the main block (given by its unshifted US character) with Ctrl or
// Alt held: Ctrl+A is (1Eh, 01h), Alt+A is (1Eh, 00h), Alt+1 is (78h, 00h).
// Empty for combinations the BIOS does not store.
std::optional<machine::KeyStroke> KeyWithCtrlOrAlt(char plain, Shifts shifts);

}  // namespace host
