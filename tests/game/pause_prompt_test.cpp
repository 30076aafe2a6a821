/*
 * Checks that the pause prompt either resumes the game, with its clock moved on by the length of
 * the pause, or ends it. The first test calls PauseMenu directly with the answer already typed;
 * the others reach it through the play loop, by timed clicks on the pause button and timed keys.
 * Elapsed time is the tick count minus startTicks, so a pause is left out by raising startTicks.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/game_screen.h"
#include "game/pause_prompt.h"
#include "game_fixture.h"

namespace {

using game_test::Player;
using game_test::PlayTest;

TEST(PauseMenu, AnswersResumeOrEnd) {
    for (const char answer : std::string("yYzZjJnN")) {
        const bool resumes = answer != 'n' && answer != 'N';
        Player p;
        game::NewBoard();
        game::startTicks = 1000;
        game::averageTicks = 55;
        game::lastSolveTicks = 110;
        // The x, the 5 and the blank are no answers and have to be read and dropped. Everything is
        // typed beforehand, so the call finds its answer without waiting.
        Player::Type(p.m, std::string("x5 ") + answer);
        const auto opened = static_cast<std::int32_t>(p.m.TickCount());
        game::PauseMenu();
        const auto closed = static_cast<std::int32_t>(p.m.TickCount());
        EXPECT_EQ(game::gameOver, !resumes) << answer;
        EXPECT_EQ(p.m.Keys().Count(), 0) << answer;
        if (resumes) {
            // The clock stands still from the opening to the redrawn board: both wipes are the pause's.
            EXPECT_GT(closed - opened, 18) << answer;
            EXPECT_NEAR(game::startTicks - 1000, closed - opened, 1) << answer;
            EXPECT_EQ(game_test::TileDigit(p.m, 10, 10, game_test::kPlain), game::Board[1][1]) << answer;
        } else {
            EXPECT_EQ(game::startTicks, 1000) << answer;
            EXPECT_EQ(p.m.Card().PixelIndex(30, 40), 1) << answer;  // the screen stays wiped
        }
        EXPECT_EQ(game::averageTicks, 55);
        EXPECT_EQ(game::lastSolveTicks, 110);
    }
}

TEST_F(PlayTest, PausedTimeIsNotCounted) {
    // 300 ticks of pause, then the game goes on.
    const double pauseMs = 300 * 65536 / 1193.182;
    std::int32_t elapsedAtPause = 0, startBefore = 0;
    StartGame();
    Then(kStart + 1000, [&] { startBefore = game::startTicks; });
    host.At(kStart + 1100, [&](machine::Machine& pc) {
        elapsedAtPause = static_cast<std::int32_t>(pc.TickCount()) - game::startTicks;
        pc.Rodent().MoveTo(590, 450);
        pc.Rodent().SetButton(machine::Mouse::kLeft, true);
    });
    // The button is let go while the prompt is still open, well before the answer comes.
    host.At(kStart + 1160, [](machine::Machine& pc) { pc.Rodent().SetButton(machine::Mouse::kLeft, false); });
    Keys(kStart + 1100 + pauseMs, "y");
    std::int32_t elapsedAfter = 0;
    host.At(kStart + 1100 + pauseMs + 2000,
            [&](machine::Machine& pc) { elapsedAfter = static_cast<std::int32_t>(pc.TickCount()) - game::startTicks; });
    EXPECT_FALSE(Play(kStart + 1100 + pauseMs + 3000));
    const std::int32_t moved = game::startTicks - startBefore;
    EXPECT_GE(moved, 300);
    EXPECT_LE(moved, 320);  // the pause also takes in its two wipes and the redraw
    // Some 2 s of play after it; the pause itself is left out.
    EXPECT_NEAR(elapsedAfter - elapsedAtPause, 2000 * 1193.182 / 65536 - (moved - 300), 2);
    EXPECT_LT(elapsedAfter - elapsedAtPause, 60);
    EXPECT_FALSE(game::gameOver);
}

TEST_F(PlayTest, AResumedGameShowsItsPicksAgain) {
    StartGame();
    ClickCell(kStart + 200, 2, 3);
    ClickCell(kStart + 400, 3, 3);
    // Typed before the click that opens the prompt, so the answer is already waiting there.
    Keys(kStart + 500, "y");
    Click(kStart + 600, 590, 450);
    EXPECT_FALSE(Play());
    EXPECT_EQ(game::Selection.count, 2);
    for (int c = 1; c <= 7; ++c) {
        for (int r = 1; r <= 6; ++r) {
            // All 42 cells are compared, so a pick redrawn plain and a plain cell redrawn as
            // picked both fail.
            const bool pick = r == 3 && (c == 2 || c == 3);
            EXPECT_EQ(game_test::TileDigit(m, game_test::CellX(c), game_test::CellY(r),
                                           pick ? game_test::kPicked : game_test::kPlain),
                      game::Board[c][r])
                << c << "," << r;
        }
    }
}

}  // namespace
