// The libFuzzer entry of one target, chosen by ZIFRON_FUZZ_TARGET.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault = ZIFRON_FUZZ_TARGET(fuzz::Input(data, size));
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz target found a fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
