/*
 * Makes the replays that the board's tests submit and alters their text for them. The makers all
 * go through Made, which calls MakeGame until the bot gets through; TheGames and ManyGames keep
 * their results for later calls, while PacedGames plays anew each time. Rewritten and WithLine
 * work on copies of the text and play nothing.
 */
#include "board/games.h"

#include <sstream>
#include <stdexcept>

#include "board/game_maker.h"

namespace board_test {
namespace {

// The seed stays the same over all twenty tries and only moveChoice changes: from 5 it goes to 12,
// 19 and so on. The plan is taken by value for this.
std::string Made(GamePlan plan) {
    // A deal the bot gets stuck in is passed over for the next.
    for (int tries = 0; tries < 20; ++tries, plan.moveChoice += 7) {
        if (auto game = MakeGame(plan)) return *game;
    }
    throw std::runtime_error("the bot could not play seed " + std::to_string(plan.seed));
}

}  // namespace

const Games& TheGames() {
    // Made on the first call only. If a game cannot be made, the exception leaves the static unset
    // and the next call starts over.
    static const Games games = [] {
        Games g;
        for (std::uint32_t seed : {11u, 12u, 13u}) g.free.push_back(Made({.seed = seed}));
        g.seeded = Made({.seed = kSeed});
        g.seededOther = Made({.seed = kSeed, .moveChoice = 5});
        g.seededSecond = Made({.seed = kSeed, .games = 2});
        g.pause = Made({.seed = 11, .lastAtPause = true});
        return g;
    }();
    return games;
}

std::vector<std::string> ManyGames(std::size_t count) {
    static std::vector<std::string> games;
    // Seeds go on where the kept list ends: with three games held and five asked for, 1003 and
    // 1004 are played. This works because Made gives one game for each seed or throws.
    for (auto seed = static_cast<std::uint32_t>(1000 + games.size()); games.size() < count; ++seed) {
        games.push_back(Made({.seed = seed, .moveChoice = static_cast<int>(seed % 13)}));
    }
    return {games.begin(), games.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<std::string> PacedGames(std::size_t count, int thinkMs) {
    std::vector<std::string> games;
    for (auto seed = 5000u; games.size() < count; ++seed) {
        games.push_back(Made({.seed = seed, .moveChoice = static_cast<int>(seed % 13), .thinkMs = thinkMs}));
    }
    return games;
}

std::string Rewritten(const std::string& replay) {
    std::istringstream lines(replay);
    std::string out = "# sent from another machine\r\n\r\n", line;
    int n = 0;
    while (std::getline(lines, line)) {
        out += line + "\r\n";
        if (++n % 5 == 0) out += "\r\n#  a note\r\n";
    }
    return out;
}

std::string WithLine(const std::string& replay, const std::string& key, const std::string& line) {
    std::istringstream lines(replay);
    std::string out, l;
    bool replaced = false;
    while (std::getline(lines, l)) {
        // The added space keeps a key from matching a longer word that begins with it. Only the
        // first match is replaced, and `line` must bring its own key.
        if (!replaced && l.starts_with(key + " ")) {
            l = line;
            replaced = true;
        }
        out += l + "\n";
    }
    if (!replaced) throw std::runtime_error("no line " + key);
    return out;
}

}  // namespace board_test
