// The 6-byte floating-point number of the highscore times, in memory and on
// disk: byte 0 the exponent (bias 129, 0 means zero), bytes 1..5 a 40-bit
// little-endian word of 39 fraction bits and the sign on top.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace scores {

struct Real48 {
    std::array<std::uint8_t, 6> bytes{};  // all zero: the value 0
};

// Every Real48 is exactly a double.
double FromReal48(Real48 value);
// To the nearest Real48, ties to even. Magnitudes beyond the largest Real48
// become the largest, those below the smallest become zero; NaN becomes zero.
Real48 ToReal48(double value);
// The quotient rounded once, to nearest with ties to even, straight from the
// exact quotient (no double in between, so no double rounding). A zero
// divisor gives the largest magnitude, as an overflow does.
Real48 Real48Divide(Real48 dividend, Real48 divisor);
bool Real48Less(Real48 a, Real48 b);

// Two decimals, rounded half up on the exact value, right-aligned in six
// characters and wider when the number needs it: " 25.00", "1234.50".
std::string FormatTime(Real48 seconds);

}  // namespace scores
