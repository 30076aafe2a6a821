/*
 * Checks the game's timing against an emulated machine, partly through the globals in `game` and
 * partly through the pixels that drawing leaves on the card. Most cases set the clock back with
 * GameTimeIs, set solvedCount or averageTicks, and then call UpdateAverage or ShowElapsed, which
 * work from those globals, so the setting has to come first. The midnight case builds its own
 * machine, because the time of day has to be chosen before the machine starts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/timing.h"
#include "game_fixture.h"

namespace {

using game_test::GameTest;

class Timing : public GameTest {
protected:
    // Sets the game clock so that `ticks` of game time have passed now.
    void GameTimeIs(std::int32_t ticks) { game::startTicks = static_cast<std::int32_t>(m.TickCount()) - ticks; }

    // Two sample pixels, one towards each end of the marker, stand for the whole chevron. The
    // count of 20 lit pixels further down covers the rest.
    bool SlowLit() { return m.Card().PixelIndex(564, 361) == 6 && m.Card().PixelIndex(583, 360) == 6; }
    bool FastLit() { return m.Card().PixelIndex(564, 329) == 6 && m.Card().PixelIndex(583, 330) == 6; }

    // The colours in the doubled-text cell i (from 1) of a field at (x, y).
    std::set<int> Cell(int x, int y, int i) {
        // Cells are 12 pixels apart and 10 by 10 are sampled, so cell 4 of a field at x 550 starts
        // at 598. A result of {0} means a blank cell, and a second colour means a digit is there.
        std::set<int> colours;
        for (int dx = 0; dx < 10; ++dx) {
            for (int dy = 0; dy < 10; ++dy) colours.insert(m.Card().PixelIndex(x + 12 * i + dx, y + dy));
        }
        return colours;
    }
};

TEST_F(Timing, TickCountReadsTheBiosCounter) {
    EXPECT_EQ(game::TickCount(), static_cast<std::int32_t>(m.TickCount()));
    m.Delay(1000);
    EXPECT_EQ(game::TickCount(), static_cast<std::int32_t>(m.TickCount()));
}

TEST(TimingAtMidnight, AGameAcrossMidnightKeepsCounting) {
    machine::Settings settings;
    settings.timeOfDayAtStart = machine::kDay - 2 * machine::kSecond;
    machine::Machine m(settings);
    machine::UseMachine use(m);
    game_test::ResetGame();
    game::StartClock();
    m.Delay(4000);
    // Four seconds at about 18.2 ticks a second are 72.8 ticks, hence the 72 or 73 below.
    ASSERT_LT(m.TickCount(), 100u);  // the BIOS counter has started again
    const std::int32_t after = game::TickCount();
    EXPECT_GE(after - game::startTicks, 72);
    EXPECT_LE(after - game::startTicks, 73);
    m.Delay(1000);
    EXPECT_GE(game::TickCount() - after, 18);  // one day is added once, not again
    EXPECT_LE(game::TickCount() - after, 19);
}

TEST_F(Timing, AverageIsWholeTicksPerSolvedTask) {
    struct Case {
        std::int32_t ticks;
        std::uint8_t solves;
        std::int32_t average;
    };
    // The division drops the remainder: 548 / 3 is 182.67 and gives 182, and only 549 gives 183.
    for (const Case c :
         {Case{546, 3, 182}, Case{547, 3, 182}, Case{548, 3, 182}, Case{549, 3, 183}, Case{17, 1, 17}, Case{0, 1, 0}}) {
        GameTimeIs(c.ticks);
        game::solvedCount = c.solves;
        game::UpdateAverage();
        EXPECT_EQ(game::lastSolveTicks, c.ticks);
        EXPECT_EQ(game::averageTicks, c.average) << c.ticks << "/" << int{c.solves};
        EXPECT_TRUE(FastLit());
        EXPECT_FALSE(SlowLit());
    }
}

TEST_F(Timing, SlowMarkerOnlyOnceTheTaskTakesLongerThanTheAverage) {
    game::averageTicks = 182;
    game::lastSolveTicks = 546;
    game::DrawPaceMarker(false);
    // The last solve was at 546, so 728 is exactly 182 ticks into the task, equal to the average
    // and not yet slow. At 729 it is 183.
    GameTimeIs(728);
    game::ShowElapsed();
    EXPECT_TRUE(FastLit());
    EXPECT_FALSE(SlowLit());
    GameTimeIs(729);
    game::ShowElapsed();
    EXPECT_TRUE(SlowLit());
    EXPECT_FALSE(FastLit());
    // Exactly the two chevrons: 20 pixels in colour 6.
    int lit = 0;
    for (int x = 560; x < 590; ++x) {
        for (int y = 315; y < 375; ++y) lit += m.Card().PixelIndex(x, y) == 6;
    }
    EXPECT_EQ(lit, 20);
}

TEST_F(Timing, NumberFieldsLeaveNoStaleDigits) {
    // The average drops from four digits to two; the elapsed number is drawn at 560, 35.
    GameTimeIs(4000);
    game::solvedCount = 1;
    game::UpdateAverage();
    EXPECT_NE(Cell(550, 345, 4), std::set<int>{0});
    // 198 ticks over 2 solves make 99, so cells 3 and 4 must lose the digits of 4000.
    GameTimeIs(198);
    game::solvedCount = 2;
    game::UpdateAverage();
    EXPECT_EQ(game::averageTicks, 99);
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(Cell(550, 345, i), (std::set<int>{0, 10})) << i;
    for (int i = 3; i <= 6; ++i) EXPECT_EQ(Cell(550, 345, i), std::set<int>{0}) << i;

    // This line stands in for the border. Five digits from x 560 end at 629, so clearing as far as
    // 639 would wipe it.
    display::VLine(1, 479, 639, 3);
    GameTimeIs(12345);
    game::ShowElapsed();
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(Cell(560, 35, i), (std::set<int>{0, 8})) << i;
    GameTimeIs(7);
    game::ShowElapsed();
    EXPECT_EQ(Cell(560, 35, 1), (std::set<int>{0, 8}));
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(Cell(560, 35, i), std::set<int>{0}) << i;
    EXPECT_EQ(m.Card().PixelIndex(639, 40), 3);  // the field stops short of the right border
}

}  // namespace
