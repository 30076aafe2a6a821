// Where a desktop keeps its games: replays/ in the data directory, named by
// local date and time, the newest 100 kept and those of the current top ten
// whatever their age, and a line in history.csv for each.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/replay/replay_file.h"

namespace host::replay {

constexpr std::size_t kReplaysKept = 100;
constexpr const char* kReplayExtension = ".zifron-replay";

// Name and time as shown of each entry of the list.
using TopTen = std::vector<std::pair<std::string, std::string>>;

// "2026-12-23_15-42-07.zifron-replay", or with "-2", "-3" ... when taken.
std::string ReplayFileName(const std::filesystem::path& directory, std::time_t when);
// Removes all but the newest `keep` replays, except those of games in `topTen`.
void PruneReplays(const std::filesystem::path& directory, std::size_t keep, const TopTen& topTen);

// Writes the replay and its history line, then prunes. Gives the replay's
// file name, empty when it was not written; `error` says what failed.
std::string KeepGame(const std::filesystem::path& dataDir, const Replay& replay, std::time_t when,
                     const TopTen& topTen, std::string& error);

}  // namespace host::replay
