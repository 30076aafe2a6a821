/*
 * Plays the end of a game on a simulated machine and checks what scores::EnterHighscore leaves
 * behind: the text on the screen, the global highscore table, the list file, the console and the
 * keys still waiting. An EndRun sets the globals the call works from, above all
 * game::averageTicks, and puts the built-in list in the table. A test then queues keys or timed
 * host events before it calls EnterHighscore, because the call returns only after the name and the
 * final wait. Table, language and gameOver are globals, so each case builds an EndRun of its own.
 */
#include "scores/end_of_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/messages.h"
#include "display/vga_driver.h"
#include "game/play_loop.h"
#include "game/timing.h"
#include "input/screen_and_keys.h"
#include "scores/highscore_table.h"
#include "scores/scores_support.h"

namespace {

using scores::highscores;
using testing_support::Font;
using testing_support::Key;
using testing_support::Keys;
using testing_support::ShowsText;
using Bytes6 = std::array<std::uint8_t, 6>;

// Real48 keeps the exponent in its first byte and the leading mantissa bits in its last: 0x84
// scales by 8 and 0x2F gives about 1.37, which makes the 10.989 of 200 / 18.2 ticks a second.
constexpr Bytes6 kTwoHundredTicks{0x84, 0xD3, 0x2F, 0xFD, 0xD2, 0x2F};  // 10.989...
// One unit in the last place below 205, which would end in 0x4D after four zeros. On paper 3731 /
// 18.2 is 205, but in Real48 it falls just short, so it still beats an entry of exactly 205.
constexpr Bytes6 kJustUnder205{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0x4C};     // 3731 ticks
const std::string kBlankLine(30, ' ');

// The order of the members matters: the machine is given the address of the host, and `use` refers
// to the machine, so each is built after what it needs and destroyed before it.
struct EndRun {
    scores_test::TempDirectory dir;
    testing_support::RecordingHost host;
    machine::Machine m{machine::Settings{}, &host};
    machine::UseMachine use{m};

    explicit EndRun(std::int32_t ticks, std::uint8_t language = 2) {
        display::language = language;
        game::gameOver = false;
        game::averageTicks = ticks;
        host.At(60'000, [](machine::Machine&) {});  // the run goes on for a minute at least
        display::SetGraphicsMode();
        scores::SetDefaultHighscores();
    }
    void Press(std::string_view text) {
        for (const auto& key : Keys(text)) m.Keys().Press(key);
    }
    [[nodiscard]] std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int k = 1; k <= 10; ++k) names.emplace_back(scores::NameText(highscores[k].name));
        return names;
    }
};

// Rank k of this list has the time 20 * k + 5 seconds, from 25 to 205; the ranks expected below
// follow from that.
std::vector<std::string> BuiltInNames() {
    std::vector<std::string> names;
    for (int k = 1; k <= 10; ++k) names.push_back("QUIRNBAK" + std::to_string(k));
    return names;
}

TEST(EnterHighscore, TwoHundredTicksTakeRankOneOfTheBuiltInList) {
    const struct {
        std::uint8_t language;
        const char *solved, *average, *time, *rank, *prompt, *label1, *label10;
    } cases[] = {
        {2, "YOU HAVE SOLVED EVERYTHING", "THE AVERAGE YOU NEED FOR A TASK WAS", " 10.99SECONDS",
         "YOU HAVE REACHED RANK 1.", "PLEASE TYPE IN YOUR SYNONYM", "RANK 1", "RANK 10"},
        {1, "ALLE AUFGABEN GELOEST ", "DIE DURCHSCHNITTSZEIT PRO AUFGABE BETRUG", " 10.99SEKUNDEN",
         "ERREICHTER PLATZ1.", "BITTE NAMEN EINGEBEN", "PLATZ 1", "PLATZ 10"},
    };
    for (const auto& c : cases) {
        EndRun run(200, c.language);
        run.Press("abc\rj");  // the j ends the wait
        scores::EnterHighscore();

        EXPECT_TRUE(ShowsText(run.m, Font::Large, 10, 10, 6, c.solved));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 20, 40, 6, c.average));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 10, 60, 6, c.time));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 10, 90, 13, c.rank));
        EXPECT_TRUE(ShowsText(run.m, Font::Large, 10, 110, 12, c.prompt));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 20, 150, 12, "ABC  "));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 50, 200, 6, c.label1));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 190, 200, 6, "ABC"));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 550, 200, 6, " 10.99"));
        // The new entry pushes the others down one rank, so QUIRNBAK9 with 20 * 9 + 5 = 185
        // seconds is now tenth and QUIRNBAK10 is gone. The tenth line stands nine steps of 30
        // below the first: 200 + 270 = 470.
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 50, 470, 15, c.label10));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 190, 470, 15, "QUIRNBAK9"));
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 550, 470, 15, "185.00"));

        std::vector<std::string> expected = BuiltInNames();
        expected.insert(expected.begin(), "ABC");
        expected.pop_back();
        EXPECT_EQ(run.Names(), expected);
        EXPECT_EQ(highscores[1].seconds.bytes, kTwoHundredTicks);
        EXPECT_TRUE(game::gameOver);
        EXPECT_GE(run.m.Now(), 1000 * machine::kMillisecond);
        // The key that ends the wait is looked at but not taken out of the buffer, so it is still
        // there for whoever reads keys next.
        ASSERT_EQ(run.m.Keys().Count(), 1);
        EXPECT_EQ(run.m.Keys().Peek()->character, 'j');

        // Put the built-in list back first, so that ABC can reappear only by way of the file.
        scores::SetDefaultHighscores();
        scores::LoadHighscores();  // what was saved
        EXPECT_EQ(run.Names(), expected);
        EXPECT_EQ(run.host.console, "");
    }
}

// A new time goes below an equal one: 819 ticks are 45 seconds, which rank 2 already has, so the
// result is rank 3. To enter the list at all it must be less than the tenth time. 3731 ticks pass
// against 205 but fail against the same Real48 value, which is why that count appears twice.
TEST(EnterHighscore, RanksBelowEqualTimesAndNotAtTheTenthTime) {
    const struct {
        std::int32_t ticks;
        bool tenthIsJustUnder205;
        int rank;  // 11: not reached
    } cases[] = {
        {819, false, 3},                      // exactly 45 seconds, as rank 2
        {3003, false, 9},                     // exactly 165, as rank 8
        {3731, false, 10}, {3731, true, 11},  // exactly the tenth time
        {5000, false, 11}, {0, false, 1},
    };
    for (const auto& c : cases) {
        EndRun run(c.ticks);
        // This has to follow the constructor, which fills the table with the built-in times.
        if (c.tenthIsJustUnder205) highscores[10].seconds.bytes = kJustUnder205;
        std::vector<std::string> expected = BuiltInNames();
        run.Press("new\rn");
        scores::EnterHighscore();
        const std::string where = "ticks " + std::to_string(c.ticks);
        if (c.rank <= 10) {
            expected.insert(expected.begin() + c.rank - 1, "NEW");
            expected.pop_back();
            EXPECT_TRUE(
                ShowsText(run.m, Font::Double, 10, 90, 13, "YOU HAVE REACHED RANK " + std::to_string(c.rank) + "."))
                << where;
            EXPECT_TRUE(scores_test::ReadBytes(scores::kHighscoreFile)) << where;
            EXPECT_EQ(run.m.Keys().Count(), 1) << where;
        } else {
            // Without a rank, the places of the rank line and of the name prompt must stay empty.
            EXPECT_TRUE(ShowsText(run.m, Font::Double, 10, 90, 13, kBlankLine)) << where;
            EXPECT_TRUE(ShowsText(run.m, Font::Large, 10, 110, 12, kBlankLine)) << where;
            EXPECT_FALSE(scores_test::ReadBytes(scores::kHighscoreFile)) << where;
            EXPECT_EQ(run.m.Keys().Count(), 5) << where;  // the name keys were never read
        }
        EXPECT_EQ(run.Names(), expected) << where;
        EXPECT_TRUE(game::gameOver) << where;
    }
}

// Enter does not accept a name shorter than two characters, and what was typed is dropped: the A
// left by the backspace in the second case does not turn CD into ACD. The third case types 25
// letters and keeps those up to T, the twentieth.
TEST(EnterHighscore, TakesTheFirstNameOfTwoOrMoreCharactersCutTo20) {
    const struct {
        const char* typed;
        const char* name;
    } cases[] = {
        {"a\r\rxy\r", "XY"},
        {"AB\b\rCD\r", "CD"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY\r", "ABCDEFGHIJKLMNOPQRST"},
    };
    for (const auto& c : cases) {
        EndRun run(200);
        // The extra space is not part of the name; it comes after the last Enter and ends the
        // wait.
        testing_support::TypeLater(run.host, run.m, Keys(std::string(c.typed) + " "), 10);
        scores::EnterHighscore();
        EXPECT_EQ(scores::NameText(highscores[1].name), std::string(c.name)) << c.typed;
        EXPECT_TRUE(ShowsText(run.m, Font::Double, 190, 200, 6, c.name)) << c.typed;
    }
}

TEST(EnterHighscore, TheWaitEndsAfterASecondAtAKeyOrAMouseButton) {
    const struct {
        int button;  // 0: a key
    } cases[] = {{0}, {machine::Mouse::kLeft}, {machine::Mouse::kRight}, {machine::Mouse::kMiddle}};
    for (const auto& c : cases) {
        EndRun run(5000);  // not in the list: no name to type
        // A click that is over within the first second must not end the wait; the key or button at
        // 1500 ms does.
        run.host.At(500, [](machine::Machine& m) { m.Rodent().SetButton(machine::Mouse::kLeft, true); });
        run.host.At(600, [](machine::Machine& m) { m.Rodent().SetButton(machine::Mouse::kLeft, false); });
        run.host.At(1500, [&c](machine::Machine& m) {
            if (c.button == 0) {
                m.Keys().Press(Key('y'));
            } else {
                m.Rodent().SetButton(c.button, true);
            }
        });
        run.m.SetHost(&run.host);
        scores::EnterHighscore();
        EXPECT_GE(run.m.Now(), 1500 * machine::kMillisecond) << c.button;
        // The upper bound shows that the wait reacts within 10 ms, and does not run on to the host
        // event at one minute.
        EXPECT_LT(run.m.Now(), 1510 * machine::kMillisecond) << c.button;
        EXPECT_EQ(run.m.Keys().Count(), c.button == 0 ? 1 : 0) << c.button;
    }
}

TEST(EnterHighscore, AFailedSaveIsOneConsoleLineAndTheListGoesOn) {
    EndRun run(200);
    // A directory under the name of the temporary file keeps the save from creating that file.
    scores_test::fs::create_directory(scores::kHighscoreTempFile);
    run.Press("abc\rj");
    scores::EnterHighscore();
    EXPECT_EQ(run.host.console, "HIGHSCORE COULD NOT BE SAVED\r\n");
    EXPECT_EQ(scores::NameText(highscores[1].name), "ABC");
    EXPECT_TRUE(ShowsText(run.m, Font::Double, 190, 200, 6, "ABC"));
    EXPECT_FALSE(scores_test::ReadBytes(scores::kHighscoreFile));
    EXPECT_TRUE(game::gameOver);
}

}  // namespace
