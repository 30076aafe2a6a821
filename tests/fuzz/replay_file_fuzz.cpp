#include <string>

#include "fuzz/fuzz_targets.h"
#include "replay/replay_file.h"

namespace fuzz {

std::string ReplayFile(Input data) {
    const std::string text(data.begin(), data.end());
    // Caps small enough for the fuzzer's inputs to reach them.
    const replay::ReadLimits small{2048, 96, 40};
    const replay::ReadResult capped = replay::ReadReplay(text, small);
    if (capped.replay && capped.replay->inputs.size() > small.inputs) return "more inputs than its cap";
    const replay::ReadResult read = replay::ReadReplay(text);
    if (capped.replay && !(read.replay && *read.replay == *capped.replay)) return "read within caps, not without";
    if (!read.replay) {
        if (read.error.empty() || read.line < 1) return "refused without a reason and a line";
        if (capped.error.empty() || capped.line < 1) return "refused within caps without a reason and a line";
        return {};
    }
    // What was read is written again and reads back as the same.
    const std::string written = replay::WriteReplay(*read.replay);
    const replay::ReadResult again = replay::ReadReplay(written);
    if (!again.replay) return "its own writing does not read: line " + std::to_string(again.line) + ": " + again.error;
    if (!(*again.replay == *read.replay)) return "written and read back, it is another replay";
    if (replay::ReadReplayEnd(written) != read.replay->end) return "the end line alone reads otherwise";
    return {};
}

}  // namespace fuzz
