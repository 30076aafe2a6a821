#include "replay/watch.h"

#include <limits>

namespace replay {

machine::Nanoseconds Watch::Feed(machine::Machine& machine) {
    if (ended_) return std::numeric_limits<machine::Nanoseconds>::max();
    const machine::Nanoseconds due = player_.Feed(machine);
    if (player_.AtEnd(machine)) {
        ended_ = true;
        machine.RequestEnd(255);
        return std::numeric_limits<machine::Nanoseconds>::max();
    }
    return due;
}

void Watch::Stop(machine::Machine& machine) {
    stopped_ = true;
    machine.RequestEnd(255);
}

}  // namespace replay
