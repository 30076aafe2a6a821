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

}  // namespace host
