#include "board/cpus.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace board {
namespace {

// Where the cgroup v2 hierarchy is mounted and this process's place in it.
std::optional<std::pair<std::string, std::string>> OwnCgroup() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line, root;
    while (std::getline(mounts, line)) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, mountPoint;
        fields >> id >> parent >> device >> mountRoot >> mountPoint;
        root = mountPoint;
        break;
    }
    if (root.empty()) return std::nullopt;
    std::ifstream groups("/proc/self/cgroup");
    while (std::getline(groups, line)) {
        if (line.starts_with("0::")) return std::pair{root, line.substr(3)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> CpusOfQuota(const std::string& cpuMax) {
    std::istringstream in(cpuMax);
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
    long long q = 0;
    try {
        std::size_t used = 0;
        q = std::stoll(quota, &used);
        if (used != quota.size() || q <= 0) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::max(1LL, (q + period - 1) / period));
}

unsigned UsableCpus() {
    unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::max(1, CPU_COUNT(&set));
    // Each cgroup up the tree may set a quota; the smallest holds.
    if (const auto group = OwnCgroup()) {
        for (std::string place = group->second; place.size() > 1; place.resize(place.rfind('/'))) {
            std::ifstream file(group->first + place + "/cpu.max");
            std::string text;
            if (file && std::getline(file, text)) {
                if (const auto quota = CpusOfQuota(text)) cpus = std::min(cpus, *quota);
            }
            if (place.rfind('/') == 0) break;
        }
    }
    return cpus;
}

}  // namespace board
