// Real games for the board's tests: a bot plays the whole program in-process,
// recorded as the desktop records it, and hands over the replay the desktop
// keeps of the last game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace board_test {

struct GamePlan {
    std::uint32_t seed = 1;
    int games = 1;             // in the run; all but the last played to their end
    bool lastAtPause = false;  // the last game given up at the pause question
    std::string name = "BOT";  // typed if the list asks for one
    int moveChoice = 0;        // which of the solving lines the bot takes, for other games of one deal
    int thinkMs = 0;           // machine time before each move, for games at a player's pace
};

// The replay text of the run up to its last game's end; nothing when the
// deal left the bot stuck before the end.
std::optional<std::string> MakeGame(const GamePlan& plan);

}  // namespace board_test
