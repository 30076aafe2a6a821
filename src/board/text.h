// Player names as the game's name entry can type them, and text made safe
// for the places it is shown in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace board {

constexpr std::size_t kMaxNameLength = 20;  // what the game's list keeps

// The name as the list would show it (letters in capitals, as the entry types
// them), in UTF-8; nothing when it is empty, longer than 20 characters, only
// blanks, or holds a character that no key of the entry types.
std::optional<std::string> PlayerName(std::string_view utf8);
std::string HtmlEscaped(std::string_view text);
// Control bytes shown as \xNN: a line of the log is one line.
std::string LogSafe(std::string_view text);
bool IsValidUtf8(std::string_view text);
// A title as a page shows it: valid UTF-8 of 1 to `maxCharacters` characters,
// none of them a control character or one that turns the direction of what
// follows (an override, an embedding, an isolate, a mark).
bool IsShowableTitle(std::string_view utf8, std::size_t maxCharacters);
// What a server said, fit for a terminal: control characters, direction
// changes and bytes that are no UTF-8 shown as \xNN or \u{NNNN}; line ends kept.
std::string TerminalSafe(std::string_view text);

}  // namespace board
