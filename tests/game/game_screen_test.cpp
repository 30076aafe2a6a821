/*
 * Draws the playing screen, the target column and the number chart into an emulated display, then
 * reads colour indexes back to judge them. Tests that depend on game values set the globals first,
 * call one drawing function and sample pixels, so nothing here passes through the play loop.
 * Digits on tiles are recognised by TileDigit, while chart numbers are judged by the set of
 * colours found in a character cell. The coordinates are fixed screen positions, so a change of
 * layout has to be carried over here.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/game_screen.h"
#include "game_fixture.h"

namespace {

using game_test::GameTest;
using game_test::TileDigit;

class GameScreen : public GameTest {
protected:
    // The colours in character cell i (from 1) of a doubled text at (x, y).
    std::set<int> DoubleCell(int x, int y, int i) {
        // A set tells a blank cell, {0}, from one written in a single ink, {0, ink}. The index is
        // multiplied as it stands, so cell 1 starts 12 pixels right of x.
        std::set<int> colours;
        for (int dx = 0; dx < 10; ++dx) {
            for (int dy = 0; dy < 10; ++dy) colours.insert(m.Card().PixelIndex(x + 12 * i + dx, y + dy));
        }
        return colours;
    }
    // The chart runs five numbers to a row, 28 pixels apart, with 14 pixels between rows. For n =
    // 17 the column is 16 % 5 = 1 and the row 16 / 5 = 3, which gives (515, 123). The result is -1
    // when the first digit's cell holds no ink or several, so a missing or overdrawn number fails
    // the comparison.
    int ChartColour(int n) {
        const int x = 487 + 28 * ((n - 1) % 5);
        const int y = 81 + 14 * ((n - 1) / 5);
        std::set<int> colours = DoubleCell(x, y, 1);
        colours.erase(0);
        return colours.size() == 1 ? *colours.begin() : -1;
    }
};

TEST_F(GameScreen, BoardTilesFillTheirGridAndTheRestOfTheBoardAreaStaysBlank) {
    for (int c = 1; c <= 7; ++c) {
        // The values stay within 1 to 9 and differ between neighbours: column 7 holds 9 in row 1
        // and 1 in row 2. A tile shifted by one cell therefore shows a wrong digit.
        for (int r = 1; r <= 6; ++r) game::Board[c][r] = static_cast<std::uint8_t>((c + r) % 9 + 1);
    }
    game::DrawGameScreen();
    for (int c = 1; c <= 7; ++c) {
        for (int r = 1; r <= 6; ++r) {
            EXPECT_EQ(TileDigit(m, game_test::CellX(c), game_test::CellY(r), game_test::kPlain), (c + r) % 9 + 1)
                << c << "," << r;
        }
    }
    // Tiles cover x 11..371 and y 11..420; the gaps and margins stay background.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {10, 40}, {11, 10}, {54, 40}, {63, 40}, {372, 40}, {384, 200}, {30, 71}, {30, 80}, {30, 421}, {30, 429}}) {
        EXPECT_EQ(m.Card().PixelIndex(x, y), 0) << x << "," << y;
    }
    // Outer corners of the first and last tile. Tiles are 43 by 60 pixels and repeat every 53
    // across and 70 down, so column 7 spans 11 + 6 * 53 = 329 to 371 and row 6 spans 11 + 5 * 70 =
    // 361 to 420.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{11, 11}, {53, 70}, {371, 420}, {329, 361}}) {
        EXPECT_NE(m.Card().PixelIndex(x, y), 0) << x << "," << y;
    }
}

TEST_F(GameScreen, FrameAndDividerLines) {
    game::DrawGameScreen();
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 1},
                                                               {639, 1},
                                                               {1, 479},
                                                               {639, 479},
                                                               {200, 430},
                                                               {490, 200},
                                                               {385, 40},
                                                               {385, 300},
                                                               {420, 75},
                                                               {600, 75},
                                                               {500, 250},
                                                               {639, 250}}) {
        EXPECT_EQ(m.Card().PixelIndex(x, y), 3) << x << "," << y;
    }
    EXPECT_NE(m.Card().PixelIndex(490, 440), 3);  // the panel edge stops at the bottom strip
    EXPECT_NE(m.Card().PixelIndex(300, 75), 3);   // and the line under the picture at the board
}

TEST_F(GameScreen, TargetsShowTensAndUnitsTiles) {
    game::targets = {0, 7, 60, 15, 1, 59};
    game::DrawTargets();
    // The empty first entry lets k index this table from 1, just as it indexes targets. 7 needs a
    // leading 0 tile.
    const int expected[6][2] = {{}, {0, 7}, {6, 0}, {1, 5}, {0, 1}, {5, 9}};
    for (int k = 1; k <= 5; ++k) {
        const int y = 70 * k + 10;
        EXPECT_EQ(TileDigit(m, 395, y, game_test::kTarget), expected[k][0]) << "target " << k;
        EXPECT_EQ(TileDigit(m, 432, y, game_test::kTarget), expected[k][1]) << "target " << k;
    }
    // The units tile, drawn second, covers the last columns of the tens tile.
    EXPECT_EQ(m.Card().PixelIndex(433, 81 + 59), 4);
}

TEST_F(GameScreen, ChartColoursSayFreeTargetOrUsed) {
    game::targets = {0, 3, 17, 42, 59, 60};
    for (int n = 1; n <= 60; ++n) game::solved[n] = 0;
    // The flag is set for current targets as well as for used numbers, so it can't tell the two
    // apart. The chart has to consult targets too, or 17 would come out as 3 instead of 14.
    for (const int n : {3, 17, 42, 59, 60, 8, 33, 58}) game::solved[n] = 1;
    game::DrawNumberChart();
    for (int n = 1; n <= 60; ++n) {
        int expected = 8;
        if (n == 3 || n == 17 || n == 42 || n == 59 || n == 60) expected = 14;
        if (n == 8 || n == 33 || n == 58) expected = 3;
        EXPECT_EQ(ChartColour(n), expected) << n;
    }
    // Numbers are left-aligned: a one-digit number leaves the second cell blank.
    EXPECT_EQ(DoubleCell(487 + 28 * 4, 81, 2), std::set<int>{0});
    EXPECT_NE(DoubleCell(487 + 28 * 4, 81 + 14, 2), std::set<int>{0});
}

TEST_F(GameScreen, LabelsFollowTheLanguage) {
    // "ELAPSED" begins at x 495, "  ZEIT" with two blanks; "TIME" at 515, " ZEIT" with one.
    auto inkIn = [this](int x0, int y0) {
        for (int x = x0; x < x0 + 18; ++x) {
            for (int y = y0; y < y0 + 18; ++y) {
                if (m.Card().PixelIndex(x, y) != 0) return true;
            }
        }
        return false;
    };
    display::language = 2;
    game::DrawGameScreen();
    EXPECT_TRUE(inkIn(495, 8));
    EXPECT_TRUE(inkIn(515, 52));
    // Ink left over from the first language would fail the blank checks below.
    display::WipeScreen();
    display::language = 1;
    game::DrawGameScreen();
    EXPECT_FALSE(inkIn(495, 8));
    EXPECT_FALSE(inkIn(515, 8));
    // Each leading blank moves the first letter 20 pixels: 495 + 2 * 20 and 515 + 20 both come to
    // 535.
    EXPECT_TRUE(inkIn(535, 8));
    EXPECT_FALSE(inkIn(515, 52));
    EXPECT_TRUE(inkIn(535, 52));
}

}  // namespace
