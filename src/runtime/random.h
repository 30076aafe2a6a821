// The program's one random generator: a small PCG32 of our own, so that the
// same seed deals the same boards with every compiler and on every platform.
#pragma once

#include <cstdint>

namespace runtime {

void Randomize(std::uint32_t seed);
// Back to the generator of a freshly loaded program.
void ResetRandom();
// A uniform integer 0..n-1 (0 when n is 0), without modulo bias.
std::uint16_t Random(std::uint16_t n);

}  // namespace runtime
