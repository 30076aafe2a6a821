// Where a desktop keeps its games: replays/ in the data directory, named by
// local date and time, the newest 100 kept and those of the current top ten
// whatever their age, and a line in history.csv for each.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "replay/history.h"
#include "replay/replay_file.h"

namespace replay {

constexpr std::size_t kReplaysKept = 100;
constexpr const char* kReplayExtension = ".zifron-replay";

// Whether the game of an end line's result stands in the list now: its
// replay is kept whatever its age. Told by the program's side.
using InList = std::function<bool(std::string_view result)>;

// "2026-12-23_15-42-07.zifron-replay", or with "-2", "-3" ... when taken.
std::string ReplayFileName(const std::filesystem::path& directory, std::time_t when);
// Removes all but the newest `keep` replays, except those of games in the list.
void PruneReplays(const std::filesystem::path& directory, std::size_t keep, const InList& inList);

// Writes the replay and, for a game, its history line (`game` with the date
// and the replay's name filled in), then prunes. Gives the replay's file
// name, empty when it was not written; `error` says what failed.
std::string KeepGame(const std::filesystem::path& dataDir, const Replay& replay, std::time_t when,
                     const HistoryRow& game, const InList& inList, std::string& error);

}  // namespace replay
