/*
 * Checks how a board is dealt and which numbers its lines can form, through the global records of
 * the game. ResetGame gives each deal fresh records and a known seed, so a failure can be repeated
 * from the seed in its message. The deal is tested by its rules over many seeds and by replaying
 * its random draws; the search for formable numbers is tested on boards filled in by hand. Boards,
 * digits and targets count from 1.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/board.h"
#include "game_fixture.h"

namespace {

using game_test::ResetGame;

TEST(NewBoard, DealsEachDigitTwoToFiveTimesAndFiveDifferentTargets) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        ResetGame(seed);
        // Set after the reset, so that only NewBoard itself can clear the mark and the selection
        // checked below.
        game::picked[4][4] = 1;
        game::Selection.count = 2;
        game::NewBoard();
        std::array<int, 10> uses{};
        for (int c = 1; c <= 7; ++c) {
            for (int r = 1; r <= 6; ++r) {
                // The digit is used as an index into uses just below, so a value out of range has
                // to stop the test here.
                ASSERT_GE(game::Board[c][r], 1);
                ASSERT_LE(game::Board[c][r], 9);
                ++uses[game::Board[c][r]];
                EXPECT_EQ(game::picked[c][r], 0);
            }
        }
        // The lower limit follows from the upper one: eight digits at five each fill 40 of the 42
        // cells, which leaves at least two for the ninth.
        for (int d = 1; d <= 9; ++d) {
            EXPECT_GE(uses[d], 2) << "seed " << seed << " digit " << d;
            EXPECT_LE(uses[d], 5) << "seed " << seed << " digit " << d;
        }
        std::set<int> targets;
        for (int k = 1; k <= 5; ++k) {
            ASSERT_GE(game::targets[k], 1);
            ASSERT_LE(game::targets[k], 60);
            targets.insert(game::targets[k]);
        }
        EXPECT_EQ(targets.size(), 5u) << "seed " << seed;
        // Used: exactly the targets and what the board cannot form.
        for (int n = 1; n <= 60; ++n) {
            // A target counts as used even when the board can form it, so that it is not open as
            // an ordinary number as well.
            const bool used = targets.count(n) > 0 || game::formable[n] == 0;
            EXPECT_EQ(game::solved[n], used ? 1 : 0) << "seed " << seed << " number " << n;
        }
        EXPECT_EQ(game::Selection.count, 0);
    }
}

TEST(NewBoard, SameSeedDealsTheSameGame) {
    ResetGame(77);
    game::NewBoard();
    // These must be copies, because the second deal overwrites the same globals.
    const auto board = game::Board;
    const auto targets = game::targets;
    ResetGame(77);
    game::NewBoard();
    EXPECT_EQ(game::Board, board);
    EXPECT_EQ(game::targets, targets);
}

TEST(NewBoard, DrawsTheDigitsColumnByColumnThenTheTargets) {
    // What a seed deals depends on the order of the draws and their retries.
    for (const std::uint32_t seed : {3u, 4242u}) {
        ResetGame(seed);
        game::NewBoard();
        // Restarting the generator with the same seed repeats the numbers NewBoard drew. The two
        // stay in step only if the deal draws nothing before the first digit or between the digits
        // and the targets.
        runtime::Randomize(seed);
        std::array<int, 10> uses{};
        for (int c = 1; c <= 7; ++c) {
            for (int r = 1; r <= 6; ++r) {
                int d = 0;
                // A refused draw still uses up a random number: if a digit comes up a sixth time,
                // every later cell and target shifts by one draw.
                do {
                    d = runtime::Random(9) + 1;
                } while (uses[d] == 5);
                ++uses[d];
                ASSERT_EQ(game::Board[c][r], d) << "seed " << seed << " cell " << c << "," << r;
            }
        }
        std::array<bool, 61> drawn{};
        for (int k = 1; k <= 5; ++k) {
            int v = 0;
            // The same holds for a target drawn twice; the 61 slots let the values 1 to 60 index
            // directly.
            do {
                v = runtime::Random(60) + 1;
            } while (drawn[v]);
            drawn[v] = true;
            EXPECT_EQ(game::targets[k], v) << "seed " << seed << " target " << k;
        }
    }
}

struct Placed {
    int column, row, digit;
};

struct LineCase {
    std::string name;
    // Three nines give 9 * 9 + 9 = 90 and 9 * 9 - 9 = 72, both above 60. A line that mixes nines
    // with placed digits can still form something, such as 7 * 9 - 9 = 54, so a case lists only
    // the numbers it is about.
    std::vector<Placed> cells;  // on a board of nines, which form nothing
    std::vector<int> marked, unmarked;
};

TEST(FindFormableNumbers, ExaminesEveryLineKindOnlyWhereItsAnchorReaches) {
    // From 7 8 3: 7 * 8 + 3 = 59, 7 * 8 - 3 = 53, 8 * 3 + 7 = 31 and 8 * 3 - 7 = 17.
    const std::vector<int> all783 = {59, 53, 31, 17};
    // Lines across are expected to count in rows 1 and 4 but not in 5 and 6, and lines down in
    // column 5 but not in 6 and 7, although they would fit on the board. For 2 3 9 the difference
    // 2 * 3 - 9 is negative and so is not listed.
    const std::vector<LineCase> cases = {
        {"nines only", {}, {}, {}},
        {"7 8 3 across in row 1", {{1, 1, 7}, {2, 1, 8}, {3, 1, 3}}, all783, {}},
        {"7 8 3 across in row 4", {{5, 4, 7}, {6, 4, 8}, {7, 4, 3}}, all783, {}},
        {"7 8 3 across in row 5", {{1, 5, 7}, {2, 5, 8}, {3, 5, 3}}, {}, all783},
        {"7 8 3 across in row 6", {{3, 6, 7}, {4, 6, 8}, {5, 6, 3}}, {}, all783},
        {"7 8 3 down in column 5", {{5, 1, 7}, {5, 2, 8}, {5, 3, 3}}, all783, {}},
        {"7 8 3 down in column 6", {{6, 1, 7}, {6, 2, 8}, {6, 3, 3}}, {}, all783},
        {"7 8 3 down in column 7", {{7, 4, 7}, {7, 5, 8}, {7, 6, 3}}, {}, all783},
        {"7 8 3 down to the right, last anchor", {{5, 4, 7}, {6, 5, 8}, {7, 6, 3}}, all783, {}},
        {"7 8 3 down to the left, last anchor", {{7, 4, 7}, {6, 5, 8}, {5, 6, 3}}, all783, {}},
        {"2 3 9 across", {{2, 2, 2}, {3, 2, 3}, {4, 2, 9}}, {15, 29, 25}, {}},
        {"1 1 1 down: differences of 0 mark nothing", {{1, 1, 1}, {1, 2, 1}, {1, 3, 1}}, {2}, {}},
    };
    for (const auto& c : cases) {
        ResetGame();
        for (auto& column : game::Board) column.fill(9);
        for (const auto& p : c.cells) game::Board[p.column][p.row] = static_cast<std::uint8_t>(p.digit);
        game::FindFormableNumbers();
        for (const int n : c.marked) EXPECT_EQ(game::formable[n], 1) << c.name << ": " << n;
        for (const int n : c.unmarked) EXPECT_EQ(game::formable[n], 0) << c.name << ": " << n;
        // Only the board of plain nines can be checked for all 60 numbers, since it has no mixed
        // lines.
        if (c.cells.empty()) {
            for (int n = 1; n <= 60; ++n) EXPECT_EQ(game::formable[n], 0) << n;
        }
        // What no examined line yields is used from the deal on.
        for (int n = 1; n <= 60; ++n) EXPECT_EQ(game::solved[n], game::formable[n] ? 0 : 1) << c.name << ": " << n;
    }
}

TEST(FindFormableNumbers, NegativeAndZeroDifferencesMarkNothing) {
    // A board of ones: every line is 1 1 1, sums 2, differences 0.
    ResetGame();
    // Filling whole columns also covers the unused row 0.
    for (auto& column : game::Board) column.fill(1);
    game::FindFormableNumbers();
    for (int n = 1; n <= 60; ++n) EXPECT_EQ(game::formable[n], n == 2 ? 1 : 0) << n;
}

}  // namespace
