// The program's entry point: the one place that decides the order of a run.
#pragma once

#include <cstdint>
#include <optional>

namespace frame {

// Runs the whole program on the current machine and returns its exit code.
// `seed` replaces the time of day as the random seed when given.
int RunProgram(std::optional<std::uint32_t> seed = std::nullopt);

void MainSequence(std::optional<std::uint32_t> seed);

}  // namespace frame
