/*
 * Steps one shared 64-bit state and mixes each old value into 32 bits, so the results depend on
 * the seed and on the order of all calls.
 */
#include "runtime/random.h"

namespace runtime {
namespace {

constexpr std::uint64_t kLoadedState = 0x853C49E6748FEA9Bull;
std::uint64_t state = kLoadedState;
constexpr std::uint64_t kIncrement = 0xDA3E39CB94B95BDBull;

std::uint32_t Next() {
    const std::uint64_t old = state;
    state = old * 6364136223846793005ull + kIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rotation = static_cast<std::uint32_t>(old >> 59u);
    // The mask turns a shift by 32, undefined when the rotation is 0, into a shift by 0.
    return (xorshifted >> rotation) | (xorshifted << ((32u - rotation) & 31u));
}

}  // namespace

void ResetRandom() { state = kLoadedState; }

void Randomize(std::uint32_t seed) {
    state = 0;
    Next();
    state += seed;
    Next();
}

std::uint16_t Random(std::uint16_t n) {
    if (n == 0) return 0;
    // Values below the threshold would make the low results more likely.
    const std::uint32_t threshold = (0u - std::uint32_t{n}) % n;
    // For n = 10 the threshold is 2^32 mod 10 = 6, which leaves 4294967290 values, an exact
    // multiple of 10.
    for (;;) {
        const std::uint32_t r = Next();
        if (r >= threshold) return static_cast<std::uint16_t>(r % n);
    }
}

}  // namespace runtime
