/*
 * Sorts each key press between two SDL events. KeyDown answers for the window's own shortcuts,
 * keys with a name and presses with Ctrl or left Alt, while Text turns typed characters into
 * strokes. KeyDown leaves two notes for Text: dropText_ when the press is already dealt with,
 * keypadScan_ when the character may come from the keypad. A press must therefore go through
 * KeyDown before its text event goes through Text.
 */
#include "host/sdl/sdl_keyboard.h"

#include <string_view>

#include "host/cp437.h"
#include "host/keys.h"

namespace host {
namespace {

// Keys without a character of their own, by position.
std::string_view NamedKey(SDL_Scancode code, bool numLock) {
    switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return "enter";
    case SDL_SCANCODE_BACKSPACE: return "backspace";
    case SDL_SCANCODE_ESCAPE: return "esc";
    case SDL_SCANCODE_TAB: return "tab";
    case SDL_SCANCODE_SPACE: return "space";
    case SDL_SCANCODE_F1: return "f1";
    case SDL_SCANCODE_F2: return "f2";
    case SDL_SCANCODE_F3: return "f3";
    case SDL_SCANCODE_F4: return "f4";
    case SDL_SCANCODE_F5: return "f5";
    case SDL_SCANCODE_F6: return "f6";
    case SDL_SCANCODE_F7: return "f7";
    case SDL_SCANCODE_F8: return "f8";
    case SDL_SCANCODE_F9: return "f9";
    case SDL_SCANCODE_F10: return "f10";
    case SDL_SCANCODE_F11: return "f11";
    case SDL_SCANCODE_F12: return "f12";
    case SDL_SCANCODE_UP: return "up";
    case SDL_SCANCODE_DOWN: return "down";
    case SDL_SCANCODE_LEFT: return "left";
    case SDL_SCANCODE_RIGHT: return "right";
    case SDL_SCANCODE_HOME: return "home";
    case SDL_SCANCODE_END: return "end";
    case SDL_SCANCODE_PAGEUP: return "pgup";
    case SDL_SCANCODE_PAGEDOWN: return "pgdn";
    case SDL_SCANCODE_INSERT: return "ins";
    case SDL_SCANCODE_DELETE: return "del";
    default: break;
    }
    // With Num Lock on, the keypad types characters: KP_8 gets no name here and goes on to
    // KeypadScan, while with it off it is "up".
    if (numLock) return {};
    switch (code) {  // the keypad as cursor keys
    case SDL_SCANCODE_KP_8: return "up";
    case SDL_SCANCODE_KP_2: return "down";
    case SDL_SCANCODE_KP_4: return "left";
    case SDL_SCANCODE_KP_6: return "right";
    case SDL_SCANCODE_KP_7: return "home";
    case SDL_SCANCODE_KP_1: return "end";
    case SDL_SCANCODE_KP_9: return "pgup";
    case SDL_SCANCODE_KP_3: return "pgdn";
    case SDL_SCANCODE_KP_0: return "ins";
    case SDL_SCANCODE_KP_PERIOD: return "del";
    default: return {};
    }
}

// The BIOS scan code of a keypad key that types a character.
std::optional<std::uint8_t> KeypadScan(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    default: return std::nullopt;
    }
}

}  // namespace

// The order of the tests matters: the window's shortcuts come before NamedKey, which would turn
// Ctrl+F10 into an ordinary f10 stroke. A plain character falls through to the end and returns
// None, leaving the stroke to Text.
KeyAction KeyTranslator::KeyDown(const SDL_Keysym& key) {
    // Not every press brings a text event, so a note left from the last one could swallow or
    // mislabel the next character.
    dropText_ = false;
    keypadScan_.reset();
    const Uint16 mod = key.mod;
    // Right Alt is AltGr on most layouts: it types characters.
    const Shifts shifts{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_LALT) != 0};
    const SDL_Scancode code = key.scancode;

    // Either Alt counts here, though right Alt is left out of shifts.
    if ((code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT)) {
        return {KeyAction::Kind::ToggleFullscreen, {}};
    }
    if (code == SDL_SCANCODE_PRINTSCREEN) return {KeyAction::Kind::Screenshot, {}};
    if (code == SDL_SCANCODE_F10 && shifts.ctrl) return {KeyAction::Kind::ReleaseMouse, {}};
    // C is found by the layout's letter, the other two keys by position.
    if (shifts.ctrl && (code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_SCROLLLOCK || key.sym == SDLK_c)) {
        dropText_ = true;
        return {KeyAction::Kind::Break, {}};
    }

    const std::string_view name = NamedKey(code, (mod & KMOD_NUM) != 0);
    if (!name.empty()) {
        // Returns before dropText_ is set, or Text would throw the space away.
        if (name == "space" && !shifts.ctrl && !shifts.alt) return {};  // the text event brings it
        dropText_ = true;
        if (const auto stroke = KeyByName(name, shifts)) return {KeyAction::Kind::Key, *stroke};
        return {};
    }
    if (shifts.ctrl || shifts.alt) {
        dropText_ = true;
        // Only ASCII keycodes are passed on as a char; é, 0xE9, gives no stroke, and its text is
        // dropped too.
        if (key.sym > 0 && key.sym < 0x80) {
            if (const auto stroke = KeyWithCtrlOrAlt(static_cast<char>(key.sym), shifts)) {
                return {KeyAction::Kind::Key, *stroke};
            }
        }
        return {};
    }
    keypadScan_ = KeypadScan(code);
    return {};
}

std::vector<machine::KeyStroke> KeyTranslator::Text(const char* utf8) {
    std::vector<machine::KeyStroke> strokes;
    if (dropText_) {
        dropText_ = false;
        return strokes;
    }
    std::string_view text(utf8);
    while (!text.empty()) {
        const auto c = TakeUtf8(text);
        if (!c) continue;
        const auto byte = UnicodeToCp437(*c);
        if (!byte || *byte < 0x20 || *byte == 0x7F) continue;
        // TakeUtf8 has already taken this character off, so an empty text means it is the last. A
        // lone 7 from KP_7 becomes scan code 0x47 with character 0x37; with a stroke before it or
        // text after it, KeyForCharacter makes the stroke instead.
        if (keypadScan_ && text.empty() && strokes.empty()) {
            strokes.push_back({*keypadScan_, *byte});
        } else {
            strokes.push_back(KeyForCharacter(*byte));
        }
    }
    keypadScan_.reset();
    return strokes;
}

}  // namespace host
