/*
 * Pins down the six-byte Real48 number format, its conversion to and from double, its division and
 * ordering, and the text FormatTime makes of it. The tests are mostly tables of inputs with
 * expected bytes, values or strings, built through the small helper Of. The conversion tests come
 * first, and the division and formatting tests use ToReal48 to build their operands, so a
 * conversion fault shows up there too. The tests share no state and can run in any order.
 */
#include "scores/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

using scores::FormatTime;
using scores::FromReal48;
using scores::Real48;
using scores::ToReal48;
using Bytes = std::array<std::uint8_t, 6>;

Real48 Of(Bytes b) { return Real48{b}; }

// Byte 0 is the exponent plus 129; the other five hold the fraction, lowest byte first, with the
// sign in the top bit of the last and the leading 1 left out. So 25 = 1.5625 * 2^4 gives 4 + 129 =
// 0x85 and 0.5625 * 128 = 0x48.
TEST(Real48, EncodesKnownValues) {
    const struct {
        double value;
        Bytes bytes;
    } cases[] = {
        {25, {0x85, 0, 0, 0, 0, 0x48}},
        {45, {0x86, 0, 0, 0, 0, 0x34}},
        {65, {0x87, 0, 0, 0, 0, 0x02}},
        {85, {0x87, 0, 0, 0, 0, 0x2A}},
        {105, {0x87, 0, 0, 0, 0, 0x52}},
        {125, {0x87, 0, 0, 0, 0, 0x7A}},
        {145, {0x88, 0, 0, 0, 0, 0x11}},
        {165, {0x88, 0, 0, 0, 0, 0x25}},
        {185, {0x88, 0, 0, 0, 0, 0x39}},
        {205, {0x88, 0, 0, 0, 0, 0x4D}},
        {-25, {0x85, 0, 0, 0, 0, 0xC8}},
        {1, {0x81, 0, 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0, 0}},
        {std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}},                                       // smallest
        {std::ldexp(2.0 - std::ldexp(1.0, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},  // largest
        {-std::ldexp(2.0 - std::ldexp(1.0, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToReal48(c.value).bytes, c.bytes) << c.value;
        // Exact comparison is right here: 40 significant bits always fit in a double's 53.
        EXPECT_EQ(FromReal48(Of(c.bytes)), c.value) << c.value;
    }
    // The tick-rate divisor is 18.2 only to Real48 precision.
    EXPECT_EQ(ToReal48(18.2).bytes, (Bytes{0x85, 0x9A, 0x99, 0x99, 0x99, 0x11}));
    // Near 18.2 neighbouring values lie 2^-35 apart, so rounding is off by at most about 1.5e-11.
    EXPECT_NEAR(FromReal48(Of({0x85, 0x9A, 0x99, 0x99, 0x99, 0x11})), 18.2, 1e-10);
}

TEST(Real48, ZeroExponentIsZeroWhateverElse) {
    EXPECT_EQ(FromReal48(Of({0x00, 0x12, 0x34, 0x56, 0x78, 0xFF})), 0.0);
    // False both ways round means equal: the leftover fraction and sign bits must not take part in
    // the ordering.
    EXPECT_FALSE(scores::Real48Less(Of({0, 1, 2, 3, 4, 0x85}), Real48{}));
    EXPECT_FALSE(scores::Real48Less(Real48{}, Of({0, 1, 2, 3, 4, 0x85})));
}

TEST(Real48, RoundsTheLastFractionBitToNearestTiesToEven) {
    const double ulp = std::ldexp(1.0, -39);  // at 1
    // For 2 - ulp / 4 the all-ones fraction rounds up to zero and the exponent byte goes from 0x81
    // to 0x82.
    const struct {
        double in, out;
    } cases[] = {
        {1 + ulp / 2, 1},                               // tie, down to even
        {1 + 3 * ulp / 2, 1 + 2 * ulp},                 // tie, up to even
        {1 + ulp / 2 + std::ldexp(1.0, -52), 1 + ulp},  // just above the tie
        {1 + ulp / 2 - std::ldexp(1.0, -52), 1},        // just below
        {2 - ulp / 4, 2},                               // carries into the exponent
        {-(1 + 3 * ulp / 2), -(1 + 2 * ulp)},
        {std::ldexp(1.0, 127), std::ldexp(2.0 - ulp, 126)},  // beyond the largest
        {1e300, std::ldexp(2.0 - ulp, 126)},
        {std::ldexp(1.0, -129), 0},  // below the smallest
        {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FromReal48(ToReal48(c.in)), c.out) << c.in;
}

TEST(Real48, EveryRepresentableValueSurvivesADoubleRoundTrip) {
    std::mt19937_64 random(48);
    for (int i = 0; i < 100000; ++i) {
        Real48 r;
        for (auto& b : r.bytes) b = static_cast<std::uint8_t>(random());
        // Such patterns decode to 0, which encodes as six zero bytes, so their other bytes would
        // not come back.
        if (r.bytes[0] == 0) continue;
        EXPECT_EQ(ToReal48(FromReal48(r)).bytes, r.bytes);
    }
}

TEST(Real48, TicksDividedByTheRateRoundOnceFromTheExactQuotient) {
    // This rate lies slightly above 18.2, so 3731 ticks give one last-place step under 205, while
    // for 1183 the error is under half a step and rounds away to 65.
    const Real48 rate = Of({0x85, 0x9A, 0x99, 0x99, 0x99, 0x11});
    const struct {
        double ticks;
        Bytes seconds;
    } cases[] = {
        {200, {0x84, 0xD3, 0x2F, 0xFD, 0xD2, 0x2F}},
        {1, {0x7C, 0x0D, 0xE1, 0x10, 0x0E, 0x61}},
        {1183, {0x87, 0, 0, 0, 0, 0x02}},  // exactly 65
        {3731, {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0x4C}},
        {-200, {0x84, 0xD3, 0x2F, 0xFD, 0xD2, 0xAF}},
        {2147483647, {0x9B, 0x4B, 0xDF, 0x10, 0x0E, 0x61}},
        // Dividing in double and rounding that again gives B6 here.
        {605657, {0x90, 0xB7, 0x6D, 0xDB, 0xFD, 0x01}},
        {0, {0, 0, 0, 0, 0, 0}},
    };
    // Tick counts up to 2147483647 fit in 40 bits, so the division is the only rounding.
    for (const auto& c : cases) {
        EXPECT_EQ(scores::Real48Divide(ToReal48(c.ticks), rate).bytes, c.seconds) << c.ticks;
    }
    // A quotient of 2^200 stops at the largest value instead of wrapping the exponent byte.
    EXPECT_EQ(scores::Real48Divide(ToReal48(std::ldexp(1.0, 100)), ToReal48(std::ldexp(1.0, -100))).bytes,
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
    // At the other end, 2^-200 becomes plain zero.
    EXPECT_EQ(scores::Real48Divide(ToReal48(std::ldexp(1.0, -100)), ToReal48(std::ldexp(1.0, 100))).bytes, Bytes{});
}

// Six is a minimum width, padded on the left; longer numbers are shown whole. Rounding goes by the
// stored Real48 value, and a negative that rounds to zero loses its minus sign.
TEST(TimeFormat, TwoDecimalsHalfUpInSixCharacters) {
    const struct {
        Real48 value;
        const char* shown;
    } cases[] = {
        {ToReal48(25), " 25.00"},
        {ToReal48(205), "205.00"},
        {ToReal48(1234.5), "1234.50"},
        {Of({0x84, 0xD3, 0x2F, 0xFD, 0xD2, 0x2F}), " 10.99"},  // 200 ticks
        {Of({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0x4C}), "205.00"},  // just under 205
        {ToReal48(0.125), "  0.13"},                           // exact ties go up
        {ToReal48(10.125), " 10.13"},
        {ToReal48(0.375), "  0.38"},
        {ToReal48(2.675), "  2.67"},  // stored just below the half
        {ToReal48(8.345), "  8.35"},  // stored just above it
        {ToReal48(0.004), "  0.00"},
        {ToReal48(0.005), "  0.01"},
        {Real48{}, "  0.00"},
        {ToReal48(-10.989), "-10.99"},
        {ToReal48(-0.001), "  0.00"},
        {Of({0x01, 0, 0, 0, 0, 0}), "  0.00"},
        {Of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), "170141183460314489226776631181521715200.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatTime(c.value), c.shown) << FromReal48(c.value);
}

}  // namespace
