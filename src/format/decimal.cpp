#include "format/decimal.h"

#include <cstdio>
#include <cstdlib>

namespace format {

// Not std::to_chars: the browser build's library has no floating-point form
// of it, and its shortest form is not %g's (120000 would become "120000",
// 0.0001 "1e-04"), which the files and lines written so far have.
std::string ShortestDecimal(double value) {
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace format
