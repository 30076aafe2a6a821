// Stands in for std::to_chars of a double where the C++ library lacks it (the
// libc++ of the Emscripten the page is built with): the shortest %g text that
// reads back as the same number, which is what std::to_chars gives for the
// numbers the program formats.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zifron_web {

inline std::to_chars_result ToChars(char* first, char* last, double value) {
    char text[40];
    int length = 0;
    for (int digits = 1; digits <= 17; ++digits) {
        length = std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    if (length < 0 || length > last - first) return {last, std::errc::value_too_large};
    std::memcpy(first, text, static_cast<std::size_t>(length));
    return {first + length, std::errc{}};
}

template <std::integral T>
std::to_chars_result ToChars(char* first, char* last, T value, int base = 10) {
    return std::to_chars(first, last, value, base);
}

}  // namespace zifron_web
