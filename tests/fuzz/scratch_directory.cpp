#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_targets.h"

namespace fuzz {
namespace {

std::filesystem::path scratch;

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

void EnterScratchDirectory() {
    if (!scratch.empty()) {
        std::filesystem::current_path(scratch);
        return;
    }
    std::string name = (std::filesystem::temp_directory_path() / "zifron-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    scratch = name;
    std::filesystem::current_path(scratch);
    std::atexit(RemoveScratch);
}

}  // namespace fuzz
