// The solves of each game kept as it ends, one line a game, so that the
// measures need no replay played again. Each line carries its format's
// version, so that the tail of a long file reads as well as the whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "progress/progress.h"

namespace progress {

constexpr std::string_view kSolvesHeader = "version,date,replay,wrongAfter,solves";
constexpr int kSolvesVersion = 1;
// A line longer than sixty solves can make is not read.
constexpr std::size_t kLongestLine = 4096;

struct KeptGame {
    Game game;
    std::string replay;  // the file name in replays/, or empty
};

// `1,2026-12-23 15:42:07,NAME,0,42:785+:5.38:0 17:527+:5.33:1 ...` with a line end:
// each solve as target, the three digits and the sign, seconds, wrong picks before it.
std::string SolvesLine(const KeptGame& kept);
// Every whole line of this version that reads within the game's limits; others are left out.
std::vector<KeptGame> ReadSolves(std::string_view text);

}  // namespace progress
