// How many CPUs this process may use: those its affinity allows, fewer where
// its cgroup's CPU quota is smaller.
#pragma once

#include <optional>
#include <string>

namespace board {

unsigned UsableCpus();

// The CPUs a cgroup v2 `cpu.max` line ("QUOTA PERIOD" or "max PERIOD")
// gives, rounded up; none when it sets no limit or cannot be read.
std::optional<unsigned> CpusOfQuota(const std::string& cpuMax);

}  // namespace board
