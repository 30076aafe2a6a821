// A scratch directory for disk faults: entered for the length of a test, with
// a small file system of its own on it when mounting is allowed.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_zifron.h"

namespace reliability {

namespace fs = std::filesystem;

// A fresh directory, entered for the length of the test, with a small file
// system of its own on it when mounting is allowed.
class Scratch {
public:
    Scratch() = default;
    ~Scratch() {
        directory_.Leave();
        if (mounted_) umount2(Path().c_str(), MNT_DETACH);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // A tmpfs of `bytes`; the reason when it cannot be had.
    std::string MountTmpfs(std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (mount("tmpfs", Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return std::string("mount of a tmpfs refused: ") + std::strerror(errno);
        }
        mounted_ = true;
        options_ = options;
        return {};
    }
    std::string RemountReadOnly() {
        if (mount("tmpfs", Path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options_.c_str()) != 0) {
            return std::string("read-only remount refused: ") + std::strerror(errno);
        }
        return {};
    }
    void Enter() { directory_.Enter(); }
    [[nodiscard]] const fs::path& Path() const { return directory_.Path(); }

private:
    testing_support::ScratchDirectory directory_;
    bool mounted_ = false;
    std::string options_;
};

// Fills the file system up to the last byte.
inline void FillDisk() {
    std::ofstream filler("filler", std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    filler.clear();
    while (filler.put('x') && filler.flush()) {
    }
}

}  // namespace reliability
