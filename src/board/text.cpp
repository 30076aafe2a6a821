#include "board/text.h"

#include <cstdio>

#include "host/cp437.h"

namespace board {

std::optional<std::string> PlayerName(std::string_view utf8) {
    std::string bytes;  // code page 437, as the list holds it
    bool blank = true;
    while (!utf8.empty()) {
        const std::optional<char32_t> c = host::TakeUtf8(utf8);
        if (!c) return std::nullopt;
        const char32_t typed = *c >= U'a' && *c <= U'z' ? *c - 32 : *c;
        const std::optional<std::uint8_t> byte = host::UnicodeToCp437(typed);
        // Control bytes come only with Ctrl held and show as pictures: not a name.
        if (!byte || *byte < 0x20 || *byte == 0x7F) return std::nullopt;
        // 0xFF is the no-break space of code page 437, as empty to the eye as a space.
        blank = blank && (*byte == ' ' || *byte == 0xFF);
        bytes += static_cast<char>(*byte);
        // There is one byte per character here, so "Ä" counts once although it takes two bytes in
        // UTF-8.
        if (bytes.size() > kMaxNameLength) return std::nullopt;
    }
    if (bytes.empty() || blank) return std::nullopt;
    return host::Cp437ToUtf8(bytes);
}

std::string HtmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string LogSafe(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, to \x5c, so that a typed "\x0a" cannot pass for an
        // escaped byte.
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

bool TurnsDirection(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool IsShowableTitle(std::string_view utf8, std::size_t maxCharacters) {
    std::size_t count = 0;
    while (!utf8.empty()) {
        const std::optional<char32_t> c = host::TakeUtf8(utf8);
        if (!c || IsControl(*c) || TurnsDirection(*c) || ++count > maxCharacters) return false;
    }
    return count > 0;
}

std::string TerminalSafe(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::string_view before = text;
        const std::optional<char32_t> c = host::TakeUtf8(text);
        char escaped[16];
        if (!c) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(before[0]));
            out += escaped;
            text = before.substr(1);
        } else if (*c == '\n') {
            out += '\n';
        } else if (IsControl(*c) || TurnsDirection(*c)) {
            std::snprintf(escaped, sizeof escaped, "\\u{%04x}", static_cast<unsigned>(*c));
            out += escaped;
        } else {
            out += before.substr(0, before.size() - text.size());
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        if (!host::TakeUtf8(text)) return false;
    }
    return true;
}

}  // namespace board
