#include "host/replay/replay_host.h"

#include <limits>

#include "machine/machine.h"

namespace host::replay {

machine::Nanoseconds ReplayHost::Sync(machine::Machine& machine) {
    constexpr machine::Nanoseconds kNever = std::numeric_limits<machine::Nanoseconds>::max();
    if (ended_) return kNever;
    const machine::Nanoseconds next = player_.Feed(machine);
    if (!player_.AtEnd(machine)) return next;
    ended_ = endReached_ = true;
    atEnd_(machine);
    machine.RequestEnd(255);
    return kNever;
}

void ReplayHost::Finish(machine::Machine& machine) {
    if (ended_) return;
    ended_ = true;
    atEnd_(machine);
}

}  // namespace host::replay
