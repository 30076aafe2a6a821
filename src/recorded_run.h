// What both ends of the program (the native one and the page's) tell a replay
// recorder about the program: where a run starts, and how its games came out.
#pragma once

#include <cstdint>
#include <optional>

#include "host/replay/recorder.h"
#include "host/replay/replay_file.h"
#include "machine/machine.h"

namespace recorded_run {

// The start of a run as a replay's header: what the machine is set to and the
// files of the current directory that the program is about to read.
host::replay::Replay ReplayStart(std::optional<std::uint32_t> seed,
                                 double speed,
                                 const machine::Settings &settings);

// The program's games as the recorder sees them.
host::replay::ProgramProbe Probe();

} // namespace recorded_run
