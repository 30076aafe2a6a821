/*
 * Hands CheckSelection finished picks on hand-made boards and checks how it judges them: three
 * cells in a line, taken in order, give first times second plus or minus third, and a target equal
 * to either value is solved and replaced. The fixture clears the used flags, SetTargets marks the
 * targets and Select records the picks, after which a test makes a single call per case. Outcomes
 * are read from the solve count, the beeper's finished tones, the targets and flags, and sometimes
 * the redrawn tiles. Tests that need a known replacement leave one number free or none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/move_evaluation.h"
#include "game_fixture.h"
#include "images/image_drawing.h"

namespace {

using game_test::GameTest;

class MoveEvaluation : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        for (int n = 1; n <= 60; ++n) game::solved[n] = 0;
    }
    // Each target is also flagged in solved, because a number on show must not be drawn again as a
    // replacement. Flags already set are left alone, so a test that wants other flags overwrites
    // them after this call.
    void SetTargets(std::array<int, 5> values) {
        for (int k = 1; k <= 5; ++k) {
            game::targets[k] = static_cast<std::uint8_t>(values[k - 1]);
            game::solved[values[k - 1]] = 1;
        }
    }
    // Fills both records of a pick, which have to agree: the ordered list, counted from 1, and the
    // flag grid. The order given here decides which two digits are multiplied.
    void Select(std::vector<game::Pick> picks) {
        game::Selection.count = static_cast<std::uint8_t>(picks.size());
        for (std::size_t i = 0; i < picks.size(); ++i) {
            game::Selection.picks[i + 1] = picks[i];
            game::picked[picks[i].column][picks[i].row] = 1;
        }
    }
    // Counts over the machine's whole life, since the list of finished tones keeps growing. A test
    // with several cases has to take the difference.
    int SolveTones() {
        int n = 0;
        for (const auto& tone : m.Beeper().Finished()) {
            n += game_test::IsSolveTone(tone);
        }
        return n;
    }
    void ExpectSelectionEmptied() {
        EXPECT_EQ(game::Selection.count, 0);
        for (int c = 1; c <= 7; ++c) {
            for (int r = 1; r <= 6; ++r) EXPECT_EQ(game::picked[c][r], 0);
        }
    }
};

TEST_F(MoveEvaluation, OnlyThreeAdjacentCellsInLineOrderFormALine) {
    struct Case {
        std::string name;
        std::vector<game::Pick> picks;
        bool line;
    };
    const std::vector<Case> cases = {
        {"across", {{2, 3}, {3, 3}, {4, 3}}, true},
        {"across, other end first", {{4, 3}, {3, 3}, {2, 3}}, true},
        {"down", {{5, 1}, {5, 2}, {5, 3}}, true},
        {"up", {{7, 6}, {7, 5}, {7, 4}}, true},
        {"diagonal down to the right", {{2, 3}, {3, 4}, {4, 5}}, true},
        {"diagonal down to the left, from the top", {{4, 1}, {3, 2}, {2, 3}}, true},
        {"diagonal up to the right", {{1, 6}, {2, 5}, {3, 4}}, true},
        {"middle first", {{3, 3}, {2, 3}, {4, 3}}, false},
        {"middle last", {{2, 3}, {4, 3}, {3, 3}}, false},
        {"a gap", {{2, 3}, {3, 3}, {5, 3}}, false},
        {"a bend", {{2, 3}, {3, 3}, {3, 4}}, false},
        {"a knight's step", {{1, 1}, {2, 1}, {3, 2}}, false},
    };
    for (const auto& c : cases) {
        game_test::ResetGame();
        // With equal digits each of these lines would give 2, so the target is there for every
        // case and the shape of the pick alone decides. The difference, 1 x 1 - 1 = 0, matches no
        // target.
        for (auto& column : game::Board) column.fill(1);  // every line gives 1 x 1 + 1 = 2
        for (int n = 1; n <= 60; ++n) game::solved[n] = 0;
        SetTargets({2, 30, 40, 50, 60});
        const int tonesBefore = SolveTones();
        Select(c.picks);
        game::CheckSelection();
        EXPECT_EQ(game::solvedCount, c.line ? 1 : 0) << c.name;
        EXPECT_EQ(SolveTones() - tonesBefore, c.line ? 1 : 0) << c.name;
        // A solved 2 stays flagged as used, so its replacement is bound to be another number.
        EXPECT_EQ(game::targets[1] != 2, c.line) << c.name;
        ExpectSelectionEmptied();
    }
}

TEST_F(MoveEvaluation, ProductOfTheFirstTwoPlusOrMinusTheThird) {
    struct Case {
        std::string name;
        bool reversed;
        int target;
        bool hit;
    };
    // 7 8 3 across row 1: 7 x 8 + 3 = 59 and 53 one way, 3 x 8 + 7 = 31 and 17 the other.
    for (const Case& c : {Case{"59", false, 59, true}, Case{"53", false, 53, true},
                          Case{"31 forward", false, 31, false}, Case{"31", true, 31, true}, Case{"17", true, 17, true},
                          Case{"59 backward", true, 59, false}, Case{"24 is no value", false, 24, false}}) {
        game_test::ResetGame();
        for (auto& column : game::Board) column.fill(5);
        game::Board[1][1] = 7;
        game::Board[2][1] = 8;
        game::Board[3][1] = 3;
        for (int n = 1; n <= 60; ++n) game::solved[n] = 0;
        // The fillers 1, 2, 4 and 5 can't be reached from 7, 8 and 3 in either direction, so a
        // solve can come from the middle target alone. 24 is 3 x 8 without the third digit, which
        // must not count.
        SetTargets({1, 2, c.target, 4, 5});
        if (c.reversed) {
            Select({{3, 1}, {2, 1}, {1, 1}});
        } else {
            Select({{1, 1}, {2, 1}, {3, 1}});
        }
        game::CheckSelection();
        EXPECT_EQ(game::solvedCount, c.hit ? 1 : 0) << c.name;
    }
}

TEST_F(MoveEvaluation, ADifferenceBelowOneMatchesNothing) {
    // 2 x 3 - 9 = -3: with every number a target only the sum 15 can match.
    game::Board[1][1] = 2;
    game::Board[1][2] = 3;
    game::Board[1][3] = 9;
    // 3 is among the targets to catch a difference taken without its sign: -3 read as 3 would
    // solve a second one.
    SetTargets({15, 1, 2, 3, 4});
    // Leaves 60 as the single free number, so the replacement for 15 is known in advance.
    for (int n = 1; n <= 60; ++n) game::solved[n] = n == 60 ? 0 : 1;
    Select({{1, 1}, {1, 2}, {1, 3}});
    game::CheckSelection();
    EXPECT_EQ(game::solvedCount, 1);
    EXPECT_EQ(game::targets[1], 60);
}

TEST_F(MoveEvaluation, OnePickSolvesTwoTargets) {
    game::Board[1][1] = 7;
    game::Board[2][1] = 8;
    game::Board[3][1] = 3;
    SetTargets({10, 53, 20, 59, 30});
    // Puts the start 300 ticks back, so that the solve time is well above zero and halving it for
    // the average gives a value worth comparing.
    game::startTicks = static_cast<std::int32_t>(m.TickCount()) - 300;
    Select({{1, 1}, {2, 1}, {3, 1}});
    game::CheckSelection();
    EXPECT_EQ(SolveTones(), 2);
    EXPECT_EQ(game::solvedCount, 2);
    // New targets come from the free numbers; the solved ones stay used.
    EXPECT_NE(game::targets[2], 53);
    EXPECT_NE(game::targets[4], 59);
    EXPECT_EQ(game::targets[1], 10);
    EXPECT_EQ(game::solved[53], 1);
    EXPECT_EQ(game::solved[59], 1);
    EXPECT_EQ(game::solved[game::targets[2]], 1);
    EXPECT_EQ(game::solved[game::targets[4]], 1);
    // The second average divides by the raised count (the first beep's 100 ms lies between).
    EXPECT_EQ(game::averageTicks, game::lastSolveTicks / 2);
    EXPECT_GE(game::lastSolveTicks, 301);
    ExpectSelectionEmptied();
}

TEST_F(MoveEvaluation, AMissIsSilentAndRedrawsTheThreeCellsPlain) {
    // 9 x 9 + 9 = 90 and 9 x 9 - 9 = 72 both lie above 60, so this proper diagonal can't solve
    // anything.
    for (auto& column : game::Board) column.fill(9);
    SetTargets({1, 2, 3, 4, 5});
    const std::vector<game::Pick> picks = {{4, 2}, {5, 3}, {6, 4}};
    for (const auto& p : picks) {
        // Paints the cells as picked first. Otherwise the plain tiles found at the end would not
        // prove that the miss redrew them.
        images::DrawDigitTile(9, static_cast<std::int16_t>(game_test::CellX(p.column)),
                              static_cast<std::int16_t>(game_test::CellY(p.row)), images::TilePicked);
    }
    Select(picks);
    const auto targets = game::targets;
    game::CheckSelection();
    EXPECT_TRUE(m.Beeper().Finished().empty());
    EXPECT_EQ(game::targets, targets);
    ExpectSelectionEmptied();
    for (const auto& p : picks) {
        EXPECT_EQ(game_test::TileDigit(m, game_test::CellX(p.column), game_test::CellY(p.row), game_test::kPlain), 9);
    }
}

TEST_F(MoveEvaluation, TheGameEndsAtTheFirstSolveThatFindsNoFreeNumber) {
    game::Board[1][1] = 7;
    game::Board[2][1] = 8;
    game::Board[3][1] = 3;
    SetTargets({59, 53, 1, 2, 3});
    // Comes after SetTargets and overrides it: with all 60 flags set, the search for a replacement
    // for 59 must fail.
    for (int n = 1; n <= 60; ++n) game::solved[n] = 1;
    game::startTicks = static_cast<std::int32_t>(m.TickCount()) - game_test::kUnrankedTicks;
    m.Keys().Press({0x31, 'n'});  // ends the end-of-game screen
    Select({{1, 1}, {2, 1}, {3, 1}});
    game::CheckSelection();
    EXPECT_TRUE(game::gameOver);
    EXPECT_EQ(m.Keys().Count(), 1);  // and waits for the next question
    // The second target is not tested, and the pick is left as it was.
    EXPECT_EQ(game::solvedCount, 1);
    EXPECT_EQ(SolveTones(), 1);
    // The solve is counted and sounded before the search fails, so the old number stays in its
    // place.
    EXPECT_EQ(game::targets[1], 59);
    EXPECT_EQ(game::targets[2], 53);
    EXPECT_EQ(game::Selection.count, 3);
    EXPECT_EQ(game::picked[2][1], 1);
}

TEST_F(MoveEvaluation, TheLastFreeNumberBecomesATargetAndTheGameGoesOn) {
    game::Board[1][1] = 7;
    game::Board[2][1] = 8;
    game::Board[3][1] = 3;
    SetTargets({59, 1, 2, 3, 4});
    // 44 is the one number left. The line's other value, 53, is no target here, so a second
    // search, which would find nothing, doesn't take place.
    for (int n = 1; n <= 60; ++n) game::solved[n] = n == 44 ? 0 : 1;
    Select({{1, 1}, {2, 1}, {3, 1}});
    game::CheckSelection();
    EXPECT_FALSE(game::gameOver);
    EXPECT_EQ(game::targets[1], 44);
    EXPECT_EQ(game::solved[44], 1);
    ExpectSelectionEmptied();
}

}  // namespace
