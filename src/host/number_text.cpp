#include "host/number_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

// std::from_chars would do, but the browser build's library has no double
// form of it: strtod, kept to what from_chars takes.
bool ReadNumber(std::string_view text, double& value) {
    char digits[64];
    if (text.empty() || text.size() >= sizeof digits || text[0] == '+') return false;
    for (const char c : text) {
        if ((c < '0' || c > '9') && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') return false;
    }
    std::memcpy(digits, text.data(), text.size());
    digits[text.size()] = '\0';
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(digits, &end);
    if (end != digits + text.size() || errno == ERANGE) return false;
    value = read;
    return true;
}

}  // namespace host
