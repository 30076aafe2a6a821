#include <stdlib.h>
#include <unistd.h>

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
    // In memory where there is a place for it: the highscore target's save
    // syncs its file and the directory for every input, which on a disk costs
    // more than all else the input does.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string name = (base / "zifron-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    scratch = name;
    std::filesystem::current_path(scratch);
    std::atexit(RemoveScratch);
}

}  // namespace fuzz
