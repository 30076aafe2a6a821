#include <string>

#include "fuzz/fuzz_targets.h"
#include "host/replay/replay_file.h"

namespace fuzz {

std::string ReplayFile(Input data) {
    const std::string text(data.begin(), data.end());
    const host::replay::ReadResult read = host::replay::ReadReplay(text);
    if (!read.replay) {
        if (read.error.empty() || read.line < 1) return "refused without a reason and a line";
        return {};
    }
    // What was read is written again and reads back as the same.
    const std::string written = host::replay::WriteReplay(*read.replay);
    const host::replay::ReadResult again = host::replay::ReadReplay(written);
    if (!again.replay) return "its own writing does not read: line " + std::to_string(again.line) + ": " + again.error;
    if (!(*again.replay == *read.replay)) return "written and read back, it is another replay";
    if (host::replay::ReadReplayEnd(written) != read.replay->end) return "the end line alone reads otherwise";
    return {};
}

}  // namespace fuzz
