// The bot's games are what the board's tests stand on: real replays that the
// program's own reader takes, of the deal asked for and ended as asked.
#include <gtest/gtest.h>

#include "app/recorded_run.h"
#include "board/game_maker.h"
#include "replay/replay_file.h"

namespace {

TEST(GameMaker, PlaysWholeGamesAndGivesUpAtThePause) {
    struct Case {
        board_test::GamePlan plan;
        int games;
        bool complete;
    };
    const Case cases[] = {
        {{.seed = 3}, 1, true},
        {{.seed = 3, .lastAtPause = true}, 1, false},
        {{.seed = 3, .games = 2}, 2, true},
    };
    for (const Case& c : cases) {
        const auto text = board_test::MakeGame(c.plan);
        ASSERT_TRUE(text.has_value()) << "seed " << c.plan.seed;
        const auto read = replay::ReadReplay(*text);
        ASSERT_TRUE(read.replay) << read.error;
        EXPECT_EQ(read.replay->seed, c.plan.seed);
        EXPECT_EQ(read.replay->end.games, c.games);
        std::string error;
        const auto result = recorded_run::ReadResultWords(read.replay->end.result, error);
        ASSERT_TRUE(result) << error;
        // A whole game ends at the solve that finds no free number; one given up at once has none.
        EXPECT_EQ(result->solved > 40, c.complete) << result->solved;
        EXPECT_EQ(result->solved == 0, !c.complete) << result->solved;
    }
}

}  // namespace
