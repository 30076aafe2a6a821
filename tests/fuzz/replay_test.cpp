// Every seed and every input a fuzzer once failed on, through the same entry
// points as the fuzzers, so that a fixed fault stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace fuzz {
// Test names show the target, not its bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }
}  // namespace fuzz

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& target) {
    std::vector<fs::path> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path folder = fs::path(ZIFRON_SOURCE_DIR) / "tests/fuzz" / kind / target;
        if (!fs::is_directory(folder)) continue;
        for (const auto& file : fs::directory_iterator(folder)) {
            if (file.is_regular_file() && file.path().filename().string()[0] != '.') inputs.push_back(file.path());
        }
    }
    return inputs;
}

class Replay : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(Replay, KeptInputsAreHandled) {
    const auto inputs = InputsOf(GetParam().name);
    ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam().name;
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(GetParam().run(bytes), "") << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(fuzz::kTargets),
                         [](const ::testing::TestParamInfo<fuzz::Target>& target) {
                             return std::string(target.param.name);
                         });

}  // namespace
