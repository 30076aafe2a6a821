// Runs the real zifron binary headless in a scratch directory that holds a
// copy of the pictures, and collects what it printed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace testing_support {

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output: the text console
    std::string err;  // standard error: messages and state lines
};

// A scratch directory with the nineteen pictures in it.
class PlayDirectory : public ScratchDirectory {
public:
    PlayDirectory();
    [[nodiscard]] std::string Read(const std::string& name) const;
};

// Runs `arguments` (the program's path first; no shell) in `directory`, or
// here when it is empty, and collects what it printed.
RunResult RunCaptured(std::vector<std::string> arguments, const std::filesystem::path& directory = {});

// Runs `zifron --headless <arguments> --script <file holding script>` in `directory`.
RunResult RunZifron(const std::filesystem::path& directory, const std::string& script,
                    const std::vector<std::string>& arguments = {});

// Splits text into lines without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The members of a one-line JSON object (a state line), split at its top level.
std::map<std::string, std::string> Members(const std::string& json);

}  // namespace testing_support
