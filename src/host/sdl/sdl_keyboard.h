// Key presses in the window as a US keyboard and its BIOS report them, plus
// the few keys the window keeps for itself.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/keyboard.h"

namespace host {

struct KeyAction {
    enum class Kind { None, Key, Break, ToggleFullscreen, Screenshot, ReleaseMouse };
    Kind kind = Kind::None;
    machine::KeyStroke stroke{};
};

// Keys without a character come from key events; characters come from text
// events, so that whatever the desktop's layout types arrives as typed.
class KeyTranslator {
public:
    KeyAction KeyDown(const SDL_Keysym& key);
    // The characters of one text event, each one key stroke; characters code
    // page 437 does not have are left out.
    std::vector<machine::KeyStroke> Text(const char* utf8);

private:
    bool dropText_ = false;                   // the key event already gave the key
    std::optional<std::uint8_t> keypadScan_;  // a keypad digit is being typed
};

}  // namespace host
