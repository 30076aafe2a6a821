// Numbers as the command line, scripts, replays and the history write them:
// one reader for all, so that each takes the same forms.
#pragma once

#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace host {

// A whole text as a whole number in `base`: digits only, a '-' first for a
// signed type, nothing before or after, and within the type's range.
template <typename T>
requires std::is_integral_v<T>
bool ReadNumber(std::string_view text, T& value, int base = 10) {
    // Nearly all are a few decimal digits, too few to overflow: read at once.
    if (base == 10 && !text.empty() && text.size() <= static_cast<std::size_t>(std::numeric_limits<T>::digits10)) {
        T read = 0;
        bool digits = true;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            read = static_cast<T>(read * 10 + (c - '0'));
        }
        if (digits) {
            value = read;
            return true;
        }
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc{} && ptr == end && !text.empty();
}

// A whole text as a decimal number as std::from_chars reads one: digits, a
// point, an exponent, a '-' first; no '+' first, no hex, inf or nan, no overflow.
bool ReadNumber(std::string_view text, double& value);

}  // namespace host
