// Scratch directories and whole files for tests, with nothing of the program
// in them, so that the tests of the parts that know nothing of it use them too.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh directory of its own, removed with everything in it, even where a
// test took its write permission away. Once entered, it is left again before.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    // Makes it the working directory; Leave goes back to the one before.
    void Enter();
    void Leave();

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace testing_support
