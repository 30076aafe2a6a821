/*
 * Converts times between the six-byte Real48 and double, and divides, compares and prints them. A
 * nonzero value goes through Unpack into sign, exponent and a 40-bit mantissa, is worked on as
 * integers, and returns through RoundOff and Pack. Unpack cannot represent zero, so callers test
 * IsZero first. FormatTime uses Wide, whose integer width keeps the decimal digits exact.
 */
#include "scores/real48.h"

#include <algorithm>
#include <cmath>

namespace scores {
namespace {

constexpr int kFractionBits = 39;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kFractionBits;
constexpr std::uint64_t kFractionMask = kHiddenBit - 1;
constexpr int kBias = 129;
// For 1.0 the exponent is 129 and the mantissa 2^39, and 2^39 * 2^(129 - 168) gives 1 again.
constexpr int kMantissaShift = kBias + kFractionBits;  // value = mantissa * 2^(e - 168)

// A nonzero Real48 taken apart: mantissa with its hidden bit, 40 bits.
struct Unpacked {
    bool negative = false;
    int exponent = 0;
    std::uint64_t mantissa = 0;
};

// The exponent byte alone decides; fraction and sign bits beside a zero exponent are ignored.
bool IsZero(Real48 value) { return value.bytes[0] == 0; }

// The value must not be zero, because the hidden bit is set here regardless of the exponent.
Unpacked Unpack(Real48 value) {
    std::uint64_t word = 0;
    // Runs from byte 5 down so that the little-endian bytes land in order and the sign ends up at
    // bit 39.
    for (int i = 5; i >= 1; --i) word = (word << 8) | value.bytes[static_cast<std::size_t>(i)];
    return {(word >> kFractionBits) != 0, value.bytes[0], kHiddenBit | (word & kFractionMask)};
}

Real48 Largest(bool negative) {
    Real48 r;
    r.bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(negative ? 0xFF : 0x7F)};
    return r;
}

// `mantissa` holds exactly 40 bits; the exponent may lie out of range.
Real48 Pack(bool negative, int exponent, std::uint64_t mantissa) {
    if (exponent > 255) return Largest(negative);
    // Exponent 0 is the mark for zero, so an underflow gives plain zero and loses its sign.
    if (exponent < 1) return {};
    std::uint64_t word = mantissa & kFractionMask;
    // The sign takes the place of the hidden bit, which the mask has just removed and Unpack puts
    // back.
    if (negative) word |= kHiddenBit;
    Real48 r;
    r.bytes[0] = static_cast<std::uint8_t>(exponent);
    for (std::size_t i = 1; i <= 5; ++i) {
        r.bytes[i] = static_cast<std::uint8_t>(word & 0xFF);
        word >>= 8;
    }
    return r;
}

// Drops the low `shift` bits of `value`, rounding to nearest, ties to even;
// `sticky` tells whether anything nonzero lies below those bits.
std::uint64_t RoundOff(std::uint64_t value, int shift, bool sticky) {
    // Needs a shift of 1 to 63. With shift 2, binary 1011 has rest 3 above half 2 and becomes 3;
    // 1010 is a tie and stays at the even 2, unless sticky shows that more lies below, which makes
    // it 3. Rounding up may carry into one more bit, which the callers check for.
    const std::uint64_t rest = value & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    std::uint64_t kept = value >> shift;
    if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
    return kept;
}

int BitLength(std::uint64_t value) {
    int n = 0;
    while (value != 0) {
        ++n;
        value >>= 1;
    }
    return n;
}

// Just enough of an unsigned big integer to print any Real48 in full.
struct Wide {
    static constexpr std::size_t kLimbs = 6;  // the largest time times 100 is below 2^134
    std::array<std::uint32_t, kLimbs> limb{};

    [[nodiscard]] bool Zero() const {
        return std::all_of(limb.begin(), limb.end(), [](std::uint32_t l) { return l == 0; });
    }
    // `value` * 2^shift.
    static Wide Shifted(std::uint64_t value, int shift) {
        Wide w;
        const auto words = static_cast<std::size_t>(shift / 32);
        const int bits = shift % 32;
        const std::uint64_t low = value << bits;  // value has at most 47 bits
        // Shifting a 64-bit value by 64 is undefined, so a shift by whole limbs is handled apart.
        const std::uint64_t high = bits == 0 ? 0 : value >> (64 - bits);
        const std::array<std::uint32_t, 3> parts = {
            static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(low >> 32), static_cast<std::uint32_t>(high)};
        for (std::size_t i = 0; i < parts.size() && words + i < kLimbs; ++i) w.limb[words + i] = parts[i];
        return w;
    }
    // Divides in place and returns the last decimal digit. The remainder stays below 10, so each
    // partial quotient fits its 32-bit limb.
    int DivideBy10() {
        std::uint64_t rest = 0;
        for (std::size_t i = kLimbs; i-- > 0;) {
            const std::uint64_t current = (rest << 32) | limb[i];
            limb[i] = static_cast<std::uint32_t>(current / 10);
            rest = current % 10;
        }
        return static_cast<int>(rest);
    }
};

}  // namespace

double FromReal48(Real48 value) {
    if (IsZero(value)) return 0.0;
    const Unpacked u = Unpack(value);
    // Exact, since 40 mantissa bits fit in the 53 of a double.
    const double magnitude = std::ldexp(static_cast<double>(u.mantissa), u.exponent - kMantissaShift);
    return u.negative ? -magnitude : magnitude;
}

Real48 ToReal48(double value) {
    if (std::isnan(value) || value == 0.0) return {};
    const bool negative = std::signbit(value);
    if (std::isinf(value)) return Largest(negative);
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // Scaling by 2^53 turns the fraction into an integer without loss; 13 of its 53 bits are then
    // rounded away.
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    std::uint64_t mantissa = RoundOff(significand, 53 - 40, false);
    // A mantissa of all ones can round up to 2^40, one bit too many; halving it and raising the
    // exponent keeps the value.
    if (mantissa == kHiddenBit << 1) {
        mantissa >>= 1;
        ++exponent;
    }
    // frexp splits 1.0 into 0.5 and exponent 1, and 1 + 128 is the stored 129.
    return Pack(negative, exponent + 128, mantissa);
}

Real48 Real48Divide(Real48 dividend, Real48 divisor) {
    // Tested before the divisor, so zero divided by zero is zero.
    if (IsZero(dividend)) return {};
    const Unpacked a = Unpack(dividend);
    if (IsZero(divisor)) return Largest(a.negative);
    const Unpacked b = Unpack(divisor);
    // Long division: 42 quotient bits of a / b (which lies in (1/2, 2)) and
    // whether anything remains, enough to round once and correctly.
    std::uint64_t quotient = 0;
    // Both mantissas lie in [2^39, 2^40), so the rest stays below twice the divisor and one
    // subtraction per bit is enough.
    std::uint64_t rest = a.mantissa;
    for (int i = 0; i < 42; ++i) {
        quotient <<= 1;
        if (rest >= b.mantissa) {
            quotient |= 1;
            rest -= b.mantissa;
        }
        rest <<= 1;
    }
    // If a's mantissa is at least b's, the first quotient bit is 1 and 42 bits are significant;
    // otherwise the second is 1 and there are 41.
    const int shift = BitLength(quotient) - 40;  // 1 or 2
    std::uint64_t mantissa = RoundOff(quotient, shift, rest != 0);
    // For 1.0 / 1.0 the shift is 2, and 129 - 129 + 2 + 127 gives 129, the exponent of 1.0.
    int exponent = a.exponent - b.exponent + shift + 127;
    if (mantissa == kHiddenBit << 1) {
        mantissa >>= 1;
        ++exponent;
    }
    return Pack(a.negative != b.negative, exponent, mantissa);
}

bool Real48Less(Real48 a, Real48 b) { return FromReal48(a) < FromReal48(b); }

std::string FormatTime(Real48 seconds) {
    // Hundredths, rounded half up, as an exact integer: mantissa * 100 * 2^s + 1/2.
    Wide hundredths;
    bool negative = false;
    if (!IsZero(seconds)) {
        const Unpacked u = Unpack(seconds);
        negative = u.negative;
        const std::uint64_t scaled = u.mantissa * 100;
        const int s = u.exponent - kMantissaShift;
        // From s = 0 up the value is whole and needs no rounding. For 25.00 the exponent is 133,
        // so s is -35 and the shift leaves 2500. At -s of 64 or more the value is far below half a
        // hundredth and stays zero.
        if (s >= 0) {
            hundredths = Wide::Shifted(scaled, s);
        } else if (-s < 64) {
            hundredths = Wide::Shifted((scaled + (std::uint64_t{1} << (-s - 1))) >> -s, 0);
        }
    }
    std::string digits;
    while (!hundredths.Zero()) digits.insert(digits.begin(), static_cast<char>('0' + hundredths.DivideBy10()));
    // A negative value that rounds to zero has no digits here and is shown without a minus.
    const bool shownNegative = negative && !digits.empty();
    // Three digits guarantee one before the point: 5 hundredths become "005", then "0.05".
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    digits.insert(digits.size() - 2, 1, '.');
    if (shownNegative) digits.insert(0, 1, '-');
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), ' ');
    return digits;
}

}  // namespace scores
