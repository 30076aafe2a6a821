// Plays a replay's input back: every input is handed over at the machine time
// it was handed over when recorded. Any host can use it; the run then goes
// through the same machine times and states as the recorded one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "replay/replay_file.h"

namespace replay {

class Player {
public:
    explicit Player(const Replay& replay) : replay_(replay) {}

    // Hands over every input that is due and says when to be called again:
    // at the next input, then at the replay's end.
    machine::Nanoseconds Feed(machine::Machine& machine);
    // All input is handed over and the end time is reached.
    [[nodiscard]] bool AtEnd(const machine::Machine& machine) const;
    // The first input handed over later than recorded (the run has gone another way).
    [[nodiscard]] std::optional<std::size_t> FirstLate() const { return firstLate_; }
    [[nodiscard]] std::size_t Delivered() const { return next_; }

private:
    const Replay& replay_;
    std::size_t next_ = 0;
    std::optional<std::size_t> firstLate_;
};

}  // namespace replay

namespace replay {

// How the replayed run came out against what the replay recorded: empty when
// alike, else the first difference in words.
std::string EndDifference(const ReplayEnd& recorded, const ReplayEnd& reached);

}  // namespace replay
