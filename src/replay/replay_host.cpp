#include "replay/replay_host.h"

#include <algorithm>
#include <limits>

#include "machine/machine.h"

namespace replay {

machine::Nanoseconds ReplayHost::Sync(machine::Machine& machine) {
    constexpr machine::Nanoseconds kNever = std::numeric_limits<machine::Nanoseconds>::max();
    if (ended_) return kNever;
    const std::size_t next = player_.Delivered();
    if (next < replay_.inputs.size() && replay_.inputs[next].kind == machine::Input::Kind::End &&
        replay_.inputs[next].at <= machine.Now()) {
        LastInput(machine);
    }
    const machine::Nanoseconds due = player_.Feed(machine);
    if (!player_.AtEnd(machine)) {
        if (machine.Now() < stopAt_) return std::min(due, stopAt_);
        ended_ = stopped_ = true;
        machine.RequestEnd(255);
        return kNever;
    }
    ended_ = endReached_ = true;
    LastInput(machine);
    atEnd_(machine);
    machine.RequestEnd(255);
    return kNever;
}

void ReplayHost::Finish(machine::Machine& machine) {
    if (ended_) return;
    ended_ = true;
    LastInput(machine);
    atEnd_(machine);
}

void ReplayHost::LastInput(machine::Machine& machine) {
    if (lastInputSeen_) return;
    lastInputSeen_ = true;
    if (lastInput_) lastInput_(machine);
}

}  // namespace replay
