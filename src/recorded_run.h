// What both ends of the program (the native one and the page's) share about
// replays: where a run starts, how its games came out, and which replays this
// program can play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/replay/recorder.h"
#include "host/replay/replay_file.h"
#include "machine/machine.h"

namespace recorded_run {

// The start of a run as a replay's header: what the machine is set to and the
// files of the current directory that the program is about to read.
host::replay::Replay ReplayStart(std::optional<std::uint32_t> seed, double speed, const machine::Settings& settings);

// The program's games as the recorder sees them.
host::replay::ProgramProbe Probe();

// The replay in `text` if this program can play it with these pictures, or
// why not.
std::optional<host::replay::Replay> PlayableReplay(std::string_view text, std::string& why);

// The machine as the replay was recorded on.
machine::Settings ReplaySettings(const host::replay::Replay& r);

// The highscore list the replay started with, written to `list` (read-only
// if it was); nothing without one. False when it could not be written.
bool PutRecordedList(const host::replay::Replay& r, const std::filesystem::path& list);

}  // namespace recorded_run
