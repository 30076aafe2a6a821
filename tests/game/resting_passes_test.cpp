// The start prompt's rounds of colours, the play loop's passes and its
// clock's redraws at rest done as one step, against every pass done: random
// mouse motion, presses and host calls at any nanosecond, and at each host
// call the same machine time, picture, registers and game records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "support/screen_check.h"

namespace {

using game_test::Player;

// What a host can see, and the game records the passes touch.
std::string Seen(machine::Machine& m) {
    return testing_support::SeenByHost(m) + " s" + std::to_string(game::solvedCount) + "," +
           std::to_string(game::Selection.count) + "," + std::to_string(game::buttonHeld) + "," +
           std::to_string(game::gameOver) + " at" + std::to_string(display::pointerX) + "," +
           std::to_string(display::pointerY);
}

struct Step {
    double ms;
    int kind;  // 0: only a host call, 1: mouse to (x, y), 2: left button down, 3: up
    int x, y;
};

struct Game {
    double startMs;  // the click that ends the start prompt
    std::vector<Step> steps;
};

Game RandomGame(std::uint32_t seed) {
    std::mt19937 random(seed);
    const double startMs = Player::kStart + static_cast<double>(random() % 3'000'000'000u) / 1e6;
    std::vector<Step> steps;
    // A few host calls while the prompt blinks, one of them moving the mouse.
    for (int i = 0; i < 3; ++i) {
        const auto at = static_cast<double>(random() % static_cast<std::uint32_t>(startMs * 1e6)) / 1e6;
        steps.push_back({at, i % 2, 300, 200});
    }
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.ms < b.ms; });
    double ms = startMs + 100;
    for (int i = 0; i < 120; ++i) {
        // Mostly long rests, now and then host calls close together, at any nanosecond.
        ms += std::uniform_int_distribution<int>(0, 3)(random) == 0 ? static_cast<double>(random() % 2'000'000) / 1e6
                                                                    : static_cast<double>(random() % 300'000'000) / 1e6;
        const int kind = static_cast<int>(random() % 4);
        // Half of the moves stay where the mouse is, or go back to where the pointer was.
        const int x = random() % 2 ? 600 : static_cast<int>(random() % 640);
        const int y = random() % 2 ? 300 : static_cast<int>(random() % 480);
        steps.push_back({ms, kind, x, y});
    }
    return {startMs, steps};
}

std::vector<std::string> Played(const Game& game, bool fold) {
    machine::Rounds::folding = fold;
    Player player;
    std::vector<std::string> seen;
    player.Click(game.startMs, 600, 300);
    const std::vector<Step>& steps = game.steps;
    for (const Step& step : steps) {
        player.host.At(step.ms, [&seen, step](machine::Machine& m) {
            seen.push_back(Seen(m));
            if (step.kind == 1) m.Rodent().MoveTo(step.x, step.y);
            if (step.kind >= 2) m.Rodent().SetButton(machine::Mouse::kLeft, step.kind == 2);
        });
    }
    player.Play(steps.back().ms + 500);
    seen.push_back("end " + Seen(player.m));
    machine::Rounds::folding = true;
    return seen;
}

TEST(RestingPasses, AsOneStepTheyComeOutAsPassByPass) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const Game game = RandomGame(seed);
        const std::vector<std::string> folded = Played(game, true);
        const std::vector<std::string> byPass = Played(game, false);
        ASSERT_EQ(folded.size(), byPass.size()) << "seed " << seed;
        for (std::size_t i = 0; i < folded.size(); ++i) {
            ASSERT_EQ(folded[i], byPass[i]) << "seed " << seed << ", host call " << i;
        }
    }
}

}  // namespace
