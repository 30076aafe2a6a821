// Runs the real zifron binary headless in a scratch directory that holds a
// copy of the pictures, and collects what it printed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output: the text console
    std::string err;  // standard error: messages and state lines
};

// A fresh directory with the nineteen pictures in it; removed on destruction.
class PlayDirectory {
public:
    PlayDirectory();
    ~PlayDirectory();
    PlayDirectory(const PlayDirectory&) = delete;
    PlayDirectory& operator=(const PlayDirectory&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::string Read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Runs `zifron --headless <arguments> --script <file holding script>` in `directory`.
RunResult RunZifron(const std::filesystem::path& directory, const std::string& script,
                    const std::vector<std::string>& arguments = {});

// Splits text into lines without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The members of a one-line JSON object (a state line), split at its top level.
std::map<std::string, std::string> Members(const std::string& json);

}  // namespace testing_support
