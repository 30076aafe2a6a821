/*
 * Looks up keys in three constant tables and gives them as scan code and character. Characters and
 * plain named keys have their pair at hand; keys with Ctrl, Alt or Shift are first put together as
 * one 16-bit code, which Stroke splits. Names are lowercased before the search, as the tables hold
 * lowercase names only.
 */
#include "host/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace host {
namespace {

struct Named {
    std::string_view name;
    machine::KeyStroke key;
};

// A character of 0 marks keys that type none, such as F1. The size must equal the number of rows:
// with fewer rows the remaining entries would have empty names and match an empty `name`.
constexpr std::array<Named, 27> kNamedKeys = {{
    {"enter", {0x1C, 0x0D}}, {"backspace", {0x0E, 0x08}}, {"esc", {0x01, 0x1B}}, {"tab", {0x0F, 0x09}},
    {"space", {0x39, 0x20}}, {"f1", {0x3B, 0}},           {"f2", {0x3C, 0}},     {"f3", {0x3D, 0}},
    {"f4", {0x3E, 0}},       {"f5", {0x3F, 0}},           {"f6", {0x40, 0}},     {"f7", {0x41, 0}},
    {"f8", {0x42, 0}},       {"f9", {0x43, 0}},           {"f10", {0x44, 0}},    {"f11", {0x85, 0}},
    {"f12", {0x86, 0}},      {"up", {0x48, 0}},           {"down", {0x50, 0}},   {"left", {0x4B, 0}},
    {"right", {0x4D, 0}},    {"home", {0x47, 0}},         {"end", {0x4F, 0}},    {"pgup", {0x49, 0}},
    {"pgdn", {0x51, 0}},     {"ins", {0x52, 0}},          {"del", {0x53, 0}},
}};

// Scan codes of the US main block, unshifted and shifted characters side by side.
struct KeyCap {
    std::uint8_t scanCode;
    char plain;
    char shifted;
};

constexpr std::array<KeyCap, 47> kKeyCaps = {{
    {0x29, '`', '~'},  {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'},  {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'},
    {0x0D, '=', '+'},  {0x10, 'q', 'Q'},  {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'}, {0x14, 't', 'T'},
    {0x15, 'y', 'Y'},  {0x16, 'u', 'U'},  {0x17, 'i', 'I'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'},
    {0x1B, ']', '}'},  {0x2B, '\\', '|'}, {0x1E, 'a', 'A'}, {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'},
    {0x22, 'g', 'G'},  {0x23, 'h', 'H'},  {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'},
    {0x28, '\'', '"'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},
    {0x31, 'n', 'N'},  {0x32, 'm', 'M'},  {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'},
}};

// The same keys with Shift, Ctrl and Alt: scan code in the high byte,
// character in the low one; kNone where the BIOS stores nothing.
constexpr std::uint16_t kNone = 0xFFFF;

struct Shifted {
    std::string_view name;
    std::uint16_t shift, ctrl, alt;
};

// F1 with Ctrl, for one, is 5E00h: scan code 5Eh and character 0. The size has to follow the rows
// here too.
constexpr std::array<Shifted, 27> kShiftedKeys = {{
    {"enter", 0x1C0D, 0x1C0A, 0x1C00}, {"backspace", 0x0E08, 0x0E7F, 0x0E00}, {"esc", 0x011B, 0x011B, 0x0100},
    {"tab", 0x0F00, 0x9400, 0xA500},   {"space", 0x3920, 0x3920, 0x3920},     {"f1", 0x5400, 0x5E00, 0x6800},
    {"f2", 0x5500, 0x5F00, 0x6900},    {"f3", 0x5600, 0x6000, 0x6A00},        {"f4", 0x5700, 0x6100, 0x6B00},
    {"f5", 0x5800, 0x6200, 0x6C00},    {"f6", 0x5900, 0x6300, 0x6D00},        {"f7", 0x5A00, 0x6400, 0x6E00},
    {"f8", 0x5B00, 0x6500, 0x6F00},    {"f9", 0x5C00, 0x6600, 0x7000},        {"f10", 0x5D00, 0x6700, 0x7100},
    {"f11", 0x8700, 0x8900, 0x8B00},   {"f12", 0x8800, 0x8A00, 0x8C00},       {"up", 0x4800, 0x8D00, 0x9800},
    {"down", 0x5000, 0x9100, 0xA000},  {"left", 0x4B00, 0x7300, 0x9B00},      {"right", 0x4D00, 0x7400, 0x9D00},
    {"home", 0x4700, 0x7700, 0x9700},  {"end", 0x4F00, 0x7500, 0x9F00},       {"pgup", 0x4900, 0x8400, 0x9900},
    {"pgdn", 0x5100, 0x7600, 0xA100},  {"ins", 0x5200, 0x9200, 0xA200},       {"del", 0x5300, 0x9300, 0xA300},
}};

std::optional<machine::KeyStroke> Stroke(std::uint16_t code) {
    // Checked before the split, which would otherwise make a key of FFh and FFh.
    if (code == kNone) return std::nullopt;
    return machine::KeyStroke{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
}

std::string Lower(std::string_view name) {
    std::string lower(name);
    // tolower is undefined for most negative values, and a plain char can be negative for bytes
    // from 80h up.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

machine::KeyStroke KeyForCharacter(std::uint8_t cp437) {
    if (cp437 == ' ') return {0x39, ' '};
    if (cp437 == '\r') return {0x1C, 0x0D};
    if (cp437 == '\b') return {0x0E, 0x08};
    if (cp437 == '\t') return {0x0F, 0x09};
    if (cp437 == 0x1B) return {0x01, 0x1B};
    for (const KeyCap& cap : kKeyCaps) {
        // Shift shows in the character alone: `1` gives (02h, 31h) and `!` gives (02h, 21h), the
        // same key twice.
        if (cap.plain == static_cast<char>(cp437) || cap.shifted == static_cast<char>(cp437)) {
            return {cap.scanCode, cp437};
        }
    }
    return {0, cp437};
}

std::optional<machine::KeyStroke> KeyByName(std::string_view name) {
    const std::string lower = Lower(name);
    for (const Named& named : kNamedKeys) {
        if (named.name == lower) return named.key;
    }
    return std::nullopt;
}

std::optional<machine::KeyStroke> KeyByName(std::string_view name, Shifts shifts) {
    // kShiftedKeys has no unshifted codes, so a key with nothing held is looked up in the plain
    // table.
    if (!shifts.shift && !shifts.ctrl && !shifts.alt) return KeyByName(name);
    const std::string lower = Lower(name);
    for (const Shifted& key : kShiftedKeys) {
        if (key.name != lower) continue;
        // With Ctrl and Shift both held on F1 this picks 5E00h, not 5400h.
        return Stroke(shifts.alt ? key.alt : shifts.ctrl ? key.ctrl : key.shift);
    }
    return std::nullopt;
}

std::optional<machine::KeyStroke> KeyWithCtrlOrAlt(char plain, Shifts shifts) {
    const KeyCap* cap = nullptr;
    for (const KeyCap& c : kKeyCaps) {
        // Only the unshifted character matches: `A` or `!` finds nothing, whatever is held.
        if (c.plain == plain) cap = &c;
    }
    if (!cap) return std::nullopt;
    if (shifts.alt) {
        // The top row has scan codes of its own with Alt: 1..9, 0, - and =.
        if (cap->scanCode >= 0x02 && cap->scanCode <= 0x0D) {
            // Scan codes 02h..0Dh move to 78h..83h: Alt+1 is 02h + 76h = 78h, and Alt+= is 0Dh +
            // 76h = 83h.
            return Stroke(static_cast<std::uint16_t>((cap->scanCode + 0x76) << 8));
        }
        return Stroke(static_cast<std::uint16_t>(cap->scanCode << 8));
    }
    // Shift alone gives nothing here; KeyForCharacter answers for shifted characters.
    if (!shifts.ctrl) return std::nullopt;
    // A letter's character is its place in the alphabet: Ctrl+C has scan code 2Eh and character
    // 03h, so 2E03h.
    if (plain >= 'a' && plain <= 'z') return Stroke(static_cast<std::uint16_t>(cap->scanCode << 8 | (plain - 'a' + 1)));
    // The low byte is the character less 40h: `[` is 5Bh and gives 1Bh. For `-`, `2` and `6` it
    // comes from the shifted `_`, `@` and `^`: 5Fh, 40h and 5Eh give 1Fh, 00h and 1Eh.
    switch (plain) {
    case '[': return Stroke(0x1A1B);
    case '\\': return Stroke(0x2B1C);
    case ']': return Stroke(0x1B1D);
    case '-': return Stroke(0x0C1F);
    case '2': return Stroke(0x0300);
    case '6': return Stroke(0x071E);
    default: return std::nullopt;
    }
}

}  // namespace host
