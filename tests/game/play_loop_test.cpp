/*
 * Runs whole games on an emulated machine from a timetable of mouse and key events, and checks how
 * the play loop turns them into picks, solves, pauses and endings. Events and probes are queued
 * first with Click, Keys, Then and host.At, at times counted from kStart, and Play then carries
 * them out. It gives false when the game is still going at the end of the run and true once
 * another game has been declined. The game records are globals that outlive a run, so some tests
 * set leftovers on purpose.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game_fixture.h"

namespace {

using game_test::Player;
using game_test::PlayTest;

struct Cell {
    int column, row;
    // Lets whole vectors of cells be compared in the expectations below.
    bool operator==(const Cell&) const = default;
};

// Lists the picks in the order they were made. PickedNow goes by column and then row, so the two
// agree only when the picks were made in that order.
std::vector<Cell> SelectionNow() {
    std::vector<Cell> cells;
    for (int i = 1; i <= game::Selection.count; ++i) {
        cells.push_back({game::Selection.picks[i].column, game::Selection.picks[i].row});
    }
    return cells;
}

std::vector<Cell> PickedNow() {
    std::vector<Cell> cells;
    for (int c = 1; c <= 7; ++c) {
        for (int r = 1; r <= 6; ++r) {
            if (game::picked[c][r]) cells.push_back({c, r});
        }
    }
    return cells;
}

// Puts 7 8 3 across the top row.
void Deal783() {
    game::Board[1][1] = 7;
    game::Board[2][1] = 8;
    game::Board[3][1] = 3;
}

TEST(PlayLoop, HitAreasOfTheCells) {
    struct Case {
        int x, y;
        std::optional<Cell> cell;
    };
    // The points lie on both sides of the borders. Areas are 53 by 70 pixels from (5, 5), wider
    // than the tiles, so the gaps belong to cells too. x = 57 gives (57 - 5) / 53 = 0, column 1,
    // and 58 gives column 2; 376 and 425 are the first places past column 7 and row 6.
    const std::vector<Case> cases = {
        {5, 5, Cell{1, 1}},       {57, 74, Cell{1, 1}},     {58, 74, Cell{2, 1}},   {57, 75, Cell{1, 2}},
        {322, 354, Cell{6, 5}},   {323, 355, Cell{7, 6}},   {375, 424, Cell{7, 6}}, {376, 200, std::nullopt},
        {200, 425, std::nullopt}, {450, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        Player p;
        p.StartGame();
        p.Click(Player::kStart + 200, c.x, c.y);
        EXPECT_FALSE(p.Play());
        const std::vector<Cell> expected = c.cell ? std::vector<Cell>{*c.cell} : std::vector<Cell>{};
        EXPECT_EQ(PickedNow(), expected) << c.x << "," << c.y;
        EXPECT_EQ(SelectionNow(), expected) << c.x << "," << c.y;
    }
}

TEST(PlayLoop, TheClickThatStartsTheGamePicksNothing) {
    // Also when an earlier run in this process ended with the button seen up.
    for (const std::uint8_t leftOver : {std::uint8_t{1}, std::uint8_t{0}}) {
        Player p;
        game::buttonHeld = leftOver;
        // The starting click lands inside cell (2, 2), where it would make a pick if the loop took
        // it for a new press.
        p.Click(Player::kStart, game_test::CellX(2) + 20, game_test::CellY(2) + 20);
        std::vector<Cell> afterStart;
        p.Then(Player::kStart + 300, [&] { afterStart = PickedNow(); });
        // A later click does pick, which shows that the empty result before it doesn't come from a
        // loop that ignores the mouse.
        p.ClickCell(Player::kStart + 400, 3, 3);
        EXPECT_FALSE(p.Play());
        EXPECT_TRUE(afterStart.empty()) << int{leftOver};
        EXPECT_EQ(PickedNow(), (std::vector<Cell>{{3, 3}})) << int{leftOver};
        EXPECT_EQ(game::solvedCount, 0);
    }
}

TEST(PlayLoop, TheClockStartsWithTheFirstClick) {
    struct Case {
        const char* what;
        std::uint32_t previousReading;
        std::int32_t midnights;
    };
    // What an earlier run in this process may leave: a later time of day, days counted on.
    for (const Case& c :
         {Case{"fresh", 0, 0}, Case{"a later reading", 1'500'000, 0}, Case{"days counted", 700'000, 5 * 1'573'040}}) {
        // Noon is about 786,500 ticks, so the leftover readings lie on both sides of it. 1,573,040
        // ticks make up a day, and the last case leaves five of them.
        Player p;
        game::previousTickReading = c.previousReading;
        game::midnightTicks = c.midnights;
        p.StartGame();
        EXPECT_FALSE(p.Play());
        const auto expected =
            static_cast<std::int32_t>(Player::kStart * 1193182.0 / 65536 / 1000 + 12 * 3600 * 1193182.0 / 65536);
        EXPECT_NEAR(game::startTicks, expected, 1) << c.what;
    }
}

TEST_F(PlayTest, AHeldButtonIsOnePressAndThePointerWaitsForItsRelease) {
    StartGame();
    host.At(kStart + 200, [](machine::Machine& pc) { pc.Rodent().MoveTo(100, 100); });
    host.At(kStart + 300, [](machine::Machine& pc) { pc.Rodent().SetButton(machine::Mouse::kLeft, true); });
    // Moves while the button is down, into the area of cell (4, 3). A pick made on release would
    // show up there instead of in (2, 2).
    host.At(kStart + 400, [](machine::Machine& pc) { pc.Rodent().MoveTo(200, 200); });
    std::pair<int, int> pointerWhileHeld;
    Then(kStart + 500, [&] { pointerWhileHeld = {display::pointerX, display::pointerY}; });
    host.At(kStart + 600, [](machine::Machine& pc) { pc.Rodent().SetButton(machine::Mouse::kLeft, false); });
    EXPECT_FALSE(Play());
    EXPECT_EQ(pointerWhileHeld, (std::pair<int, int>{100, 100}));
    EXPECT_EQ(PickedNow(), (std::vector<Cell>{{2, 2}}));  // where it was pressed, not where it was let go
    EXPECT_EQ(display::pointerX, 200);
    EXPECT_EQ(display::pointerY, 200);
    EXPECT_EQ(m.Card().PixelIndex(200, 198), 4);  // the pointer is drawn at its new place
    EXPECT_NE(m.Card().PixelIndex(100, 98), 4);   // and gone from the old one
}

TEST_F(PlayTest, PickingAndUnpickingRedrawsTheCell) {
    StartGame();
    // Empty until the probes have run, so a probe that was missed can't pass for a matching digit.
    std::optional<int> pickedDigit, plainDigit;
    ClickCell(kStart + 200, 4, 4);
    Then(kStart + 400,
         [&] { pickedDigit = game_test::TileDigit(m, game_test::CellX(4), game_test::CellY(4), game_test::kPicked); });
    ClickCell(kStart + 500, 4, 4);
    Then(kStart + 700,
         [&] { plainDigit = game_test::TileDigit(m, game_test::CellX(4), game_test::CellY(4), game_test::kPlain); });
    EXPECT_FALSE(Play());
    EXPECT_EQ(pickedDigit, game::Board[4][4]);
    EXPECT_EQ(plainDigit, game::Board[4][4]);
    EXPECT_TRUE(PickedNow().empty());
    EXPECT_EQ(game::Selection.count, 0);
}

TEST_F(PlayTest, TakingBackAnEarlierPickClosesTheGap) {
    StartGame();
    ClickCell(kStart + 200, 1, 1);
    ClickCell(kStart + 400, 2, 2);
    // The third click takes a pick back, so the count falls to 1 and no line is judged. The entry
    // for (2, 2) has to move down to place 1, or the next pick would leave a stale entry in the
    // list.
    ClickCell(kStart + 600, 1, 1);
    std::vector<Cell> afterUnpick, afterNext;
    Then(kStart + 800, [&] { afterUnpick = SelectionNow(); });
    ClickCell(kStart + 900, 5, 5);
    Then(kStart + 1100, [&] { afterNext = SelectionNow(); });
    EXPECT_FALSE(Play());
    EXPECT_EQ(afterUnpick, (std::vector<Cell>{{2, 2}}));
    EXPECT_EQ(afterNext, (std::vector<Cell>{{2, 2}, {5, 5}}));
    EXPECT_EQ(PickedNow(), (std::vector<Cell>{{2, 2}, {5, 5}}));
}

TEST_F(PlayTest, AThirdPickIsJudgedAndTheCellsComeBackPlain) {
    StartGame();
    // The board and the targets are changed once the game has begun, because starting it deals new
    // ones. It has to happen before the first click at 200.
    Then(kStart + 100, [] {
        Deal783();
        game::targets[1] = 59;
        game::solved[59] = 1;
    });
    ClickCell(kStart + 200, 1, 1);
    ClickCell(kStart + 400, 2, 1);
    ClickCell(kStart + 600, 3, 1);
    EXPECT_FALSE(Play());
    EXPECT_EQ(SolveTones(), 1);
    EXPECT_EQ(game::solvedCount, 1);
    EXPECT_NE(game::targets[1], 59);
    EXPECT_TRUE(PickedNow().empty());
    EXPECT_EQ(game::Selection.count, 0);
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(game_test::TileDigit(m, game_test::CellX(c), game_test::CellY(1), game_test::kPlain),
                  game::Board[c][1]);
    }
}

TEST_F(PlayTest, TheSolveThatFindsNoFreeNumberEndsTheGameAndAWaitingKeyAnswersTheQuestion) {
    StartGame();
    Then(kStart + 100, [] {
        Deal783();
        game::targets = {0, 59, 53, 1, 2, 3};
        for (int n = 1; n <= 60; ++n) game::solved[n] = 1;
        game::startTicks -= game_test::kUnrankedTicks;
    });
    // Ends the end-of-game screen, then declines another game.
    Keys(kStart + 150, "N");
    ClickCell(kStart + 200, 1, 1);
    ClickCell(kStart + 400, 2, 1);
    ClickCell(kStart + 600, 3, 1);
    EXPECT_TRUE(Play());
    EXPECT_EQ(game::solvedCount, 1);  // 53 is not tested
    EXPECT_EQ(SolveTones(), 1);
    EXPECT_EQ(game::targets[2], 53);
    EXPECT_EQ(m.Keys().Count(), 0);
    // The flag is down again by the time Play returns, so the ending has to be read from its
    // result.
    EXPECT_FALSE(game::gameOver);
}

TEST(PlayLoop, PauseButtonAnswersOnlyInsideItsEdges) {
    struct Case {
        int x, y;
        bool opens;
    };
    // The button answers from 561 to 619 across and from 435 to 473 down. The first four points
    // are each one pixel outside one edge, the last two are opposite corners just inside.
    for (const Case c : {Case{560, 450, false}, Case{620, 450, false}, Case{590, 434, false}, Case{590, 474, false},
                         Case{561, 435, true}, Case{619, 473, true}}) {
        Player p;
        p.StartGame();
        p.Keys(Player::kStart + 100, "Nn");  // N ends the game at the pause prompt, n declines another
        p.Click(Player::kStart + 200, c.x, c.y);
        EXPECT_EQ(p.Play(), c.opens) << c.x << "," << c.y;
        // The loop itself doesn't read these keys, so both are still waiting if the prompt did not
        // open.
        EXPECT_EQ(p.m.Keys().Count(), c.opens ? 0 : 2) << c.x << "," << c.y;
    }
}

TEST(PlayLoop, OnceAgainAnswersWithAKeyAlreadyWaiting) {
    struct Case {
        std::string keys;
        bool anotherGame;
    };
    // The first game ends through the pause prompt; the answer is typed before that.
    for (const Case& c : {Case{"y", true}, Case{"Y", true}, Case{"j", true}, Case{"J", true}, Case{"z", true},
                          Case{"Z", true}, Case{"n", false}, Case{"N", false}, Case{"a1 \rn", false}}) {
        Player p;
        p.StartGame();
        game::CellGrid firstBoard{};
        // Copied before the click on the pause button, while the first game's board is still in
        // place.
        p.Then(Player::kStart + 100, [&] { firstBoard = game::Board; });
        p.Keys(Player::kStart + 100, "N" + c.keys);
        p.Click(Player::kStart + 200, 590, 450);
        // After a yes the second game is still going when the run ends, so Play gives false.
        EXPECT_EQ(p.Play(), !c.anotherGame) << c.keys;
        EXPECT_EQ(p.m.Keys().Count(), 0) << c.keys;
        EXPECT_FALSE(game::gameOver) << c.keys;
        if (c.anotherGame) {
            EXPECT_NE(game::Board, firstBoard) << c.keys << ": a new board is dealt";
        }
    }
}

TEST_F(PlayTest, AKeyWithoutACharacterIsNoAnswer) {
    StartGame();
    host.At(kStart + 100, [](machine::Machine& pc) {
        pc.Keys().Press({0x31, 'N'});
        pc.Keys().Press({0x59, 0});  // shift-F6: 0, then the scan code 59h, which is 'Y'
        pc.Keys().Press({0x31, 'n'});
    });
    Click(kStart + 200, 590, 450);
    // Taking the scan code 59h for a character would mean yes, and a new game would keep Play from
    // giving true. The n behind it has to be the answer.
    EXPECT_TRUE(Play());
}

}  // namespace
