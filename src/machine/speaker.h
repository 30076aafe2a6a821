// The PC speaker: one square-wave tone at a time, switched on and off at
// moments of machine time; every finished tone is kept for inspection.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/cost.h"

namespace machine {

struct Tone {
    Nanoseconds start = 0;
    int hz = 0;
    Nanoseconds length = 0;
};

class Speaker {
public:
    void On(Nanoseconds at, int hz);
    void Off(Nanoseconds at);

    [[nodiscard]] bool Sounding() const { return hz_ != 0; }
    [[nodiscard]] int Frequency() const { return hz_; }
    [[nodiscard]] const std::vector<Tone>& Finished() const { return finished_; }

private:
    int hz_ = 0;
    Nanoseconds since_ = 0;
    std::vector<Tone> finished_;
};

}  // namespace machine
