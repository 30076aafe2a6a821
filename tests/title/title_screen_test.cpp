/*
 * Runs the title screen on an emulated machine and checks what it draws, what its buttons do and
 * how it ends. HeldRun serves the tests with the mouse button down from the start; the others
 * script moves and presses on a Fixture. Times count from the first host call at which LoopBegun
 * holds, so the drawing before it uses up none of a test's time. Run gives nothing when the start
 * button ended the screen, 0 for the exit button and 255 when the host ended it; the finished
 * tones tell which action ran.
 */
#include "title/title_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "support/screen_check.h"
#include "title_run.h"

namespace {

using title_test::FinishedTones;
using title_test::Fixture;
using title_test::Tones;

const std::vector<Tones> kFanfare = {{500, 200}, {700, 200}, {1000, 100}};
const Tones kShortBeep = {500, 50};

// What a text in `colour` may leave on the screen: background, ink, highlight.
bool TextShade(int pixel, int colour) { return pixel == 0 || pixel == colour % 16 || pixel == (31 * colour) % 16; }

// The title loop has begun once the mouse is kept off the screen's edges.
bool LoopBegun(machine::Machine& m) { return m.Rodent().MinY() == 5 && m.Rodent().MaxY() == 475; }

// Place, button and end time are set before the run, so the first pass of the loop already finds
// the button down. A test that wants another language or seed must set it after construction,
// because the base resets the run state and seeds the generator.
struct HeldRun : Fixture {
    // The left button is down at (x, y) from the start and stays down.
    HeldRun(int x, int y, double ms = 600) {
        host.Begun = LoopBegun;
        host.endMs = ms;
        m.Rodent().MoveTo(x, y);
        m.Rodent().SetButton(machine::Mouse::kLeft, true);
    }
    std::optional<int> Run() { return Fixture::Run(title::TitleScreen); }
};

TEST(TitleScreen, HeldStartStartsInTheFirstPassWithTheEnglishPromptAndThePointer) {
    HeldRun run(320, 100);
    EXPECT_EQ(run.Run(), std::nullopt);
    EXPECT_EQ(FinishedTones(run.m), kFanfare);
    EXPECT_EQ(display::language, 2);
    EXPECT_FALSE(title::resetListRequested);
    EXPECT_EQ(run.m.Rodent().MinX(), 5);
    EXPECT_EQ(run.m.Rodent().MaxX(), 635);

    const auto& card = run.m.Card();
    int english = 0;
    // For colour 3 TextShade lets through 0, 3 and 31 * 3 % 16 = 13. The count of 3s is needed as
    // well, because a strip left empty would pass the shade check.
    for (int y = 430; y < 448; ++y) {
        for (int x = 120; x < 560; ++x) {
            const int pixel = card.PixelIndex(x, y);
            ASSERT_TRUE(TextShade(pixel, 3)) << x << "," << y << ": " << pixel;
            english += pixel == 3;
        }
    }
    EXPECT_GT(english, 0);
    for (int y = 455; y < 473; ++y) {
        for (int x = 125; x < 565; ++x) ASSERT_EQ(card.PixelIndex(x, y), 0) << "German line drawn at " << x << "," << y;
    }
    EXPECT_EQ(display::pointerX, 320);
    EXPECT_EQ(display::pointerY, 100);
    // The mask counts from 1 and its cell (3, 3) lies on the pointer's position, so it covers x
    // 318 to 324 and y 98 to 104. Its cells of value 7 come out in colour 4.
    for (int i = 1; i <= 7; ++i) {
        for (int j = 1; j <= 7; ++j) {
            if (display::PointerMask[i][j] == 7) {
                EXPECT_EQ(card.PixelIndex(320 - 3 + i, 100 - 3 + j), 4);
            }
        }
    }
}

TEST(TitleScreen, StartCountsJustInsideItsCorners) {
    // The picture covers x 291 to 350 and y 86 to 125, but the active area ends one column and one
    // row earlier, at (349, 124).
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{291, 86}, {349, 124}}) {
        HeldRun run(x, y);
        EXPECT_EQ(run.Run(), std::nullopt) << x << "," << y;
    }
}

TEST(TitleScreen, PictureLinesDottedBoxAndButtons) {
    constexpr std::uint32_t kSeed = 12345;
    HeldRun run(320, 100);
    runtime::Randomize(kSeed);
    ASSERT_EQ(run.Run(), std::nullopt);
    const auto& card = run.m.Card();

    // Replay the generator: one colour per pair of lines, then x, y, colour per dot.
    runtime::Randomize(kSeed);
    std::array<int, 10> pairColour{};
    // Random(14) gives 0 to 13, so the colours are 2 to 15. The calls must come in the screen's
    // own order, or the values after them no longer match.
    for (int i = 1; i <= 9; ++i) pairColour[i] = 2 + runtime::Random(14);
    // One cell per pixel of the 260 by 300 box, column by column; -1 marks a pixel that no dot
    // hit. A later dot on the same pixel replaces the earlier one, as on the screen.
    std::vector<int> dot(260 * 300, -1);
    for (int n = 0; n < 32000; ++n) {
        const int x = runtime::Random(260);
        const int y = runtime::Random(300);
        dot[x * 300 + y] = 2 + runtime::Random(3);
    }

    // Left of the box only the title lines are drawn.
    for (int i = 1; i <= 9; ++i) {
        // Pair i has its upper line at 42 * i - 21 in the random colour and its lower line at 42 *
        // i in colour 3: rows 21 and 42 for i = 1, 357 and 378 for i = 9. Tops are 21 rows apart
        // and 18 rows are checked, so neighbouring lines do not mix.
        for (const auto& [top, colour] : {std::pair{42 * i - 21, pairColour[i]}, std::pair{42 * i, 3}}) {
            int drawn = 0;
            for (int y = top; y < top + 18; ++y) {
                for (int x = 1; x < 190; ++x) {
                    const int pixel = card.PixelIndex(x, y);
                    ASSERT_TRUE(TextShade(pixel, colour)) << "line at " << top << ": " << x << "," << y;
                    drawn += pixel == colour;
                }
            }
            EXPECT_GT(drawn, 0) << "line at " << top;
        }
    }

    auto onButtons = [](int x, int y) { return x >= 291 && x <= 350 && y >= 86 && y <= 375; };
    int dotsSeen = 0;
    for (int x = 190; x <= 449; ++x) {
        for (int y = 80; y <= 379; ++y) {
            const int expected = dot[(x - 190) * 300 + (y - 80)];
            if (expected < 0 || onButtons(x, y)) continue;
            ASSERT_EQ(card.PixelIndex(x, y), expected) << x << "," << y;
            ++dotsSeen;
        }
    }
    // 32000 dots on 78000 pixels hit about a third of them, which is some 20000 of the 60600
    // outside the button column. The bound leaves room below that and still shows that the
    // comparison was not empty.
    EXPECT_GT(dotsSeen, 15000);
    // The dots reach the top and left edges, never the right and bottom ones or beyond.
    for (int y = 80; y <= 380; ++y) ASSERT_EQ(card.PixelIndex(450, y), 3) << y;
    for (int x = 190; x <= 450; ++x) ASSERT_EQ(card.PixelIndex(x, 380), 3) << x;
    for (int x = 451; x < 640; ++x) {
        for (int y = 0; y < 430; ++y) ASSERT_EQ(card.PixelIndex(x, y), 0) << x << "," << y;
    }

    // The buttons as stored, each at its origin; the pointer sits on the start button.
    const std::array<std::pair<const images::Image*, int>, 6> buttons = {{{&images::startd, 85},
                                                                          {&images::dflag2, 135},
                                                                          {&images::gbflag4, 185},
                                                                          {&images::newList, 235},
                                                                          {&images::mouse5, 285},
                                                                          {&images::exit, 335}}};
    for (const auto& [image, top] : buttons) {
        for (int j = 1; j <= 60; ++j) {
            for (int k = 1; k <= 40; ++k) {
                const int x = 290 + j, y = top + k;
                if (x >= 318 && x <= 324 && y >= 98 && y <= 104) continue;
                ASSERT_EQ(card.PixelIndex(x, y), image->At(j, k)) << "button at " << top << ": " << j << "," << k;
            }
        }
    }
}

TEST(TitleScreen, RightColumnBottomRowsAndGapsOnlyBeep) {
    const std::vector<std::pair<int, int>> places = {
        {350, 100}, {350, 150}, {290, 100}, {320, 85},                           // edges outside the areas
        {320, 125}, {320, 175}, {320, 225}, {320, 275}, {320, 325}, {320, 375},  // bottom rows
        {320, 130}, {320, 330},                                                  // gaps
        {500, 300},
    };
    for (const auto& [x, y] : places) {
        HeldRun run(x, y);
        // None of these places leaves the loop, so the host ends it after 600 ms. Several beeps of
        // 50 ms fit into that time, and two or more show that the loop goes on beeping while the
        // button is held.
        EXPECT_EQ(run.Run(), 255) << x << "," << y;
        const auto tones = FinishedTones(run.m);
        EXPECT_GE(tones.size(), 2u) << x << "," << y;
        for (const auto& tone : tones) EXPECT_EQ(tone, kShortBeep) << x << "," << y;
        EXPECT_EQ(display::language, 2);
        EXPECT_FALSE(title::resetListRequested);
        EXPECT_EQ(title::mouseSpeedX, 48);
    }
}

TEST(TitleScreen, HeldButtonActsAgainInEveryPass) {
    struct Case {
        const char* what;
        int y;
        std::uint8_t languageBefore;
        std::uint8_t languageAfter;
        bool reset;
    };
    for (const Case& c : {Case{"German flag", 150, 2, 1, false}, Case{"English flag", 200, 1, 2, false},
                          Case{"list reset", 250, 2, 2, true}}) {
        HeldRun run(320, c.y, 1400);
        display::language = c.languageBefore;
        EXPECT_EQ(run.Run(), 255) << c.what;
        EXPECT_EQ(display::language, c.languageAfter) << c.what;
        EXPECT_EQ(title::resetListRequested, c.reset) << c.what;
        const auto tones = FinishedTones(run.m);
        // Two fanfares take 1000 of the 1400 ms, so six tones prove that a second pass acted. The
        // modulus below lets the list stop in the middle of a fanfare.
        ASSERT_GE(tones.size(), 6u) << c.what;
        for (std::size_t i = 0; i < tones.size(); ++i) EXPECT_EQ(tones[i], kFanfare[i % 3]) << c.what << " tone " << i;
    }
}

TEST(TitleScreen, ExitPlaysTheFanfareAndEndsWithCodeZero) {
    HeldRun run(320, 350);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(FinishedTones(run.m), kFanfare);
}

TEST(TitleScreen, MouseButtonOpensTheDialogAndTheLoopGoesOnAfterIt) {
    Fixture run;
    run.host.Begun = LoopBegun;
    run.host.endMs = 3000;
    auto& mouse = run.m.Rodent();
    // The button comes up during the 500 ms fanfare, before the dialog opens. The move at 800 is
    // +10 and -5 from (320, 305), one step per axis: 48 to 49 and 36 to 35, a third of which is 16
    // and 11. The 3 ms click must close the dialog before 1000, when the press on the start button
    // has to reach the title loop.
    run.host.At(0, [](machine::Machine& m) {
        m.Rodent().MoveTo(320, 305);
        m.Rodent().SetButton(machine::Mouse::kLeft, true);
    });
    run.host.At(100, [](machine::Machine& m) { m.Rodent().SetButton(machine::Mouse::kLeft, false); });
    run.host.At(800, [](machine::Machine& m) { m.Rodent().MoveTo(330, 300); });
    run.host.At(900, [](machine::Machine& m) { m.Rodent().SetButton(machine::Mouse::kLeft, true); });
    run.host.At(903, [](machine::Machine& m) { m.Rodent().SetButton(machine::Mouse::kLeft, false); });
    run.host.At(1000, [](machine::Machine& m) {
        m.Rodent().MoveTo(320, 100);
        m.Rodent().SetButton(machine::Mouse::kLeft, true);
    });
    EXPECT_EQ(run.Run(title::TitleScreen), std::nullopt);
    EXPECT_EQ(title::mouseSpeedX, 49);
    EXPECT_EQ(title::mouseSpeedY, 35);
    EXPECT_EQ(mouse.RatioX(), 16);
    EXPECT_EQ(mouse.RatioY(), 11);
    std::vector<Tones> twoFanfares = kFanfare;
    twoFanfares.insert(twoFanfares.end(), kFanfare.begin(), kFanfare.end());
    EXPECT_EQ(FinishedTones(run.m), twoFanfares);
}

TEST(TitleScreen, OneClickClosesTheDialogHoweverLongItIsHeld) {
    // The pointer rests on the mouse button's picture until 200 ms after the release. If the
    // dialog returned with the button still down, the title loop would take that as another hit
    // and play a third fanfare.
    for (const double pressMs : {66.0, 500.0, 4000.0}) {
        Fixture run;
        run.host.Begun = LoopBegun;
        run.host.endMs = 1000 + pressMs + 2000;
        run.host.At(0, [](machine::Machine& m) {
            m.Rodent().MoveTo(320, 305);
            m.Rodent().SetButton(machine::Mouse::kLeft, true);
        });
        run.host.At(66, [](machine::Machine& m) { m.Rodent().SetButton(machine::Mouse::kLeft, false); });
        run.host.At(1000, [](machine::Machine& m) { m.Rodent().SetButton(machine::Mouse::kLeft, true); });
        run.host.At(1000 + pressMs, [](machine::Machine& m) { m.Rodent().SetButton(machine::Mouse::kLeft, false); });
        run.host.At(1000 + pressMs + 200, [](machine::Machine& m) {
            m.Rodent().MoveTo(320, 100);
            m.Rodent().SetButton(machine::Mouse::kLeft, true);
        });
        // One fanfare opens the dialog, the next is the start's: the dialog never opened again.
        EXPECT_EQ(run.Run(title::TitleScreen), std::nullopt) << pressMs;
        std::vector<Tones> twoFanfares = kFanfare;
        twoFanfares.insert(twoFanfares.end(), kFanfare.begin(), kFanfare.end());
        EXPECT_EQ(FinishedTones(run.m), twoFanfares) << pressMs;
    }
}

// The prompts' rounds of colours done as one step while nothing is due,
// against every pass done: the mouse moved now and then, host calls at any
// nanosecond, and at each the same time, picture, registers and pointer.
TEST(TitleScreen, ThePromptsRoundsAtRestComeOutAsPassByPass) {
    const auto played = [](bool fold) {
        machine::Rounds::folding = fold;
        Fixture run;
        run.host.Begun = LoopBegun;
        run.host.endMs = 4000;
        // The fixed seed gives both plays the same times and places, without which their lists
        // could not be compared.
        std::mt19937 random(3);
        std::vector<std::string> seen;
        double ms = 0;
        for (int i = 0; i < 12; ++i) {
            // Adds 0 to just under 400 ms, exact to the nanosecond: 123456789 becomes 123.456789
            // ms. Should the sum pass 4000 ms, the run ends first and the action is left out of
            // both plays alike.
            ms += static_cast<double>(random() % 400'000'000u) / 1e6;
            const int x = static_cast<int>(random() % 200), y = static_cast<int>(random() % 480);  // off the buttons
            run.host.At(ms, [&seen, x, y, move = i % 3 == 0](machine::Machine& m) {
                seen.push_back(testing_support::SeenByHost(m) + " at" + std::to_string(display::pointerX) + "," +
                               std::to_string(display::pointerY));
                if (move) m.Rodent().MoveTo(x, y);
            });
        }
        EXPECT_EQ(run.Run(title::TitleScreen), 255);
        seen.push_back(testing_support::SeenByHost(run.m));
        // The switch belongs to no single machine and outlives this run, so it is turned on again
        // for the tests that follow.
        machine::Rounds::folding = true;
        return seen;
    };
    const std::vector<std::string> folded = played(true), byPass = played(false);
    ASSERT_EQ(folded.size(), byPass.size());
    for (std::size_t i = 0; i < folded.size(); ++i) EXPECT_EQ(folded[i], byPass[i]) << "host call " << i;
}

}  // namespace
