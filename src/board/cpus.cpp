#include "board/cpus.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace board {

std::vector<std::string> QuotaFiles(std::istream& mountinfo, std::istream& cgroups) {
    std::string line, root;
    while (std::getline(mountinfo, line)) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        std::istringstream fields(line);
        std::string id, parent, device, mountRoot, mountPoint;
        fields >> id >> parent >> device >> mountRoot >> mountPoint;
        root = mountPoint;
        break;
    }
    std::vector<std::string> files;
    if (root.empty()) return files;
    while (std::getline(cgroups, line)) {
        if (!line.starts_with("0::")) continue;
        for (std::string place = line.substr(3); place.size() > 1; place.resize(place.rfind('/'))) {
            files.push_back(root + place + "/cpu.max");
            if (place.rfind('/') == 0) break;
        }
        break;
    }
    return files;
}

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
    std::ifstream mountinfo("/proc/self/mountinfo"), cgroups("/proc/self/cgroup");
    for (const std::string& path : QuotaFiles(mountinfo, cgroups)) {
        std::ifstream file(path);
        std::string text;
        if (file && std::getline(file, text)) {
            if (const auto quota = CpusOfQuota(text)) cpus = std::min(cpus, *quota);
        }
    }
    return cpus;
}

}  // namespace board
