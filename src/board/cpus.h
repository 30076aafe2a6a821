// How many CPUs this process may use: those its affinity allows, fewer where
// its cgroup's CPU quota is smaller.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace board {

unsigned UsableCpus();

// The CPUs a cgroup v2 `cpu.max` line ("QUOTA PERIOD" or "max PERIOD")
// gives, rounded up; none when it sets no limit or cannot be read.
std::optional<unsigned> CpusOfQuota(const std::string& cpuMax);

// The `cpu.max` files that may bound a process, its own cgroup's first and then
// each one up the tree, from /proc/self/mountinfo and /proc/self/cgroup.
std::vector<std::string> QuotaFiles(std::istream& mountinfo, std::istream& cgroups);

}  // namespace board
