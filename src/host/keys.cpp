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
    {0x29, '`', '~'},  {0x02, '1', '!'},  {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'},  {0x08, '7', '&'},  {0x09, '8', '*'},  {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'},
    {0x0D, '=', '+'},  {0x10, 'q', 'Q'},  {0x11, 'w', 'W'},  {0x12, 'e', 'E'}, {0x13, 'r', 'R'}, {0x14, 't', 'T'},
    {0x15, 'y', 'Y'},  {0x16, 'u', 'U'},  {0x17, 'i', 'I'},  {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'},
    {0x1B, ']', '}'},  {0x2B, '\\', '|'}, {0x1E, 'a', 'A'},  {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'},
    {0x22, 'g', 'G'},  {0x23, 'h', 'H'},  {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'},
    {0x28, '\'', '"'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'},  {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},
    {0x31, 'n', 'N'},  {0x32, 'm', 'M'},  {0x33, ',', '<'},  {0x34, '.', '>'}, {0x35, '/', '?'},
}};

}  // namespace

machine::KeyStroke KeyForCharacter(std::uint8_t cp437) {
    if (cp437 == ' ') return {0x39, ' '};
    if (cp437 == '\r') return {0x1C, 0x0D};
    if (cp437 == '\b') return {0x0E, 0x08};
    if (cp437 == '\t') return {0x0F, 0x09};
    if (cp437 == 0x1B) return {0x01, 0x1B};
    for (const KeyCap& cap : kKeyCaps) {
        if (cap.plain == static_cast<char>(cp437) || cap.shifted == static_cast<char>(cp437)) {
            return {cap.scanCode, cp437};
        }
    }
    return {0, cp437};
}

std::optional<machine::KeyStroke> KeyByName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Named& named : kNamedKeys) {
        if (named.name == lower) return named.key;
    }
    return std::nullopt;
}

}  // namespace host
