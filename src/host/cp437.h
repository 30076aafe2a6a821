// Code page 437, the character set of the text console, to and from UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Control bytes (CR, LF, ...) pass through; 80h..FFh become their characters.
std::string Cp437ToUtf8(std::string_view bytes);
// The CP437 byte of a Unicode character, if code page 437 has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t c);
// Decodes one UTF-8 character from the front of `text`, removing it.
std::optional<char32_t> TakeUtf8(std::string_view& text);

}  // namespace host
