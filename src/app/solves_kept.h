// The solves of each game the window and the page keep, beside its replay in
// the data directory's solves.csv, and what --history and the page's History
// panel make of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "frame/game_record.h"
#include "progress/progress.h"

namespace app {

// What the measures take of a game the program reports.
progress::Game ProgressGame(const frame::GameFacts& facts, std::string date);

// Adds the game just ended, kept in replays/ as `replayName`, to solves.csv.
// False with `error` when it could not be written.
bool KeepSolves(const std::filesystem::path& dataDir, const std::string& replayName, std::string& error);

// The games of solves.csv, read from its last 1 MiB (a thousand games and more).
std::vector<progress::Game> KeptSolves(const std::filesystem::path& dataDir);

// The lines of --history about what holds the player back.
std::string ProgressReport(const std::vector<progress::Game>& games);

// Two SVG documents one below the other as one.
std::string Stacked(const std::string& upper, const std::string& lower);

}  // namespace app
