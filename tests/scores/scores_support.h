// A directory of its own for every test that touches the highscore file, and
// a way to meet file permissions even when the tests run as root.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_zifron.h"

namespace scores_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class TempDirectory {
public:
    TempDirectory() {
        fs::permissions(Path(), fs::perms::all);  // open to the unprivileged user too
        directory_.Enter();
    }
    ~TempDirectory() {
        directory_.Leave();
        std::error_code ignored;
        fs::permissions(Path(), fs::perms::all, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    [[nodiscard]] const fs::path& Path() const { return directory_.Path(); }
    // The names in the directory.
    [[nodiscard]] std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    testing_support::ScratchDirectory directory_;
};

inline void WriteBytes(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::optional<Bytes> ReadBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline unsigned ModeOf(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

// File permissions do not stop root. Run as root, `body` runs in a child
// process as the unprivileged user "nobody"; its failures are reported there
// and make the test fail here. Returns false when that cannot be done.
inline bool WithoutRootPowers(const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return true;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr id_t kNobody = 65534;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() == 0) ::_exit(77);
        body();
        std::fflush(nullptr);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged run failed";
    return true;
}

}  // namespace scores_test
