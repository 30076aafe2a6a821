// What a recorder of runs may know of the program: how many games have ended
// and how the latest one did, the files a run starts from, and the list's
// results. The hosts get these as plain values through the composition root.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace frame {

struct GameSummary {
    int language = 2;
    int solved = 0;
    std::string average;  // seconds per task as the end screen shows them, trimmed; empty: none solved
    int rank = 0;         // 0: not in the list
    std::string name;     // as typed, code page 437
};

int GamesEnded();
GameSummary LastGame();

// What decided the latest game, for those who check it or learn from it.
struct PickFacts {
    std::array<std::pair<int, int>, 3> cells{};  // (column, row) in pick order
    std::array<int, 3> digits{};
    bool line = false;  // a line in line order, whose sum and difference hit no target
};
struct SolveFacts {
    int target = 0;
    std::array<int, 3> digits{};  // in pick order: the first times the second, plus or minus the third
    char sign = '+';
    int ticks = 0;                       // game time since the solve before, or since the start
    std::string seconds;                 // those ticks in seconds as the game turns ticks into seconds
    std::vector<PickFacts> wrongBefore;  // the selections since the solve before that hit nothing
};
struct PressFacts {
    int column = 0, row = 0;  // as the hit test found them: off the board too
    int ticks = 0;            // game time
};
struct GameFacts {
    // The 42 digits column by column, then the five first targets, each after a blank.
    std::string deal;
    std::vector<PressFacts> presses;
    std::vector<SolveFacts> solves;
    std::vector<PickFacts> wrongAfter;  // since the last solve, in a game given up
};
GameFacts LastGameFacts();

// The files a run reads at start: the nineteen pictures and the highscore list.
const std::vector<std::string>& PictureFiles();
const char* HighscoreFile();
// One checksum over the pictures of the current directory (name, size and
// bytes of each; a missing one counts as missing), 16 hex digits.
std::string PicturesChecksum();

// The list in memory: name and time as shown, rank 1 first.
std::vector<std::pair<std::string, std::string>> TopTen();
// The time of the tenth entry of a list file as the program would load it:
// the built-in list's when it is missing or too short.
double TenthSeconds(const std::optional<std::vector<std::uint8_t>>& listFile);

}  // namespace frame
