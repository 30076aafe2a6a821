#include "host/shown_text.h"

#include "host/cp437.h"

namespace host {
namespace {

constexpr const char* kHexDigits = "0123456789abcdef";

// Takes an unsigned byte: as a signed char, bytes from 80h up would be negative and count as
// controls.
bool Control(unsigned char b) { return b < 0x20 || b == 0x7F; }

std::string Shown(std::string_view bytes, bool fromCp437) {
    std::string out;
    std::size_t from = 0;
    // Goes one past the end, so that the last run is written too: "ab\n" gives "ab", then \x0a,
    // then an empty run.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && !Control(static_cast<unsigned char>(bytes[i]))) continue;
        const std::string_view run = bytes.substr(from, i - from);
        out += fromCp437 ? Cp437ToUtf8(run) : std::string(run);
        if (i < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            out += "\\x";
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
        }
        from = i + 1;
    }
    return out;
}

}  // namespace

std::string ShownText(std::string_view cp437) { return Shown(cp437, true); }

std::string ShownUtf8(std::string_view utf8) { return Shown(utf8, false); }

}  // namespace host
