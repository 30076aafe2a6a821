// A bot plays many complete games of the whole program, in-process, and after
// every click checks the game records, the screen and the highscore file.
// SOAK_GAMES sets how many games in all (default 8); SOAK_REPLAYS=DIR also
// writes every run's replay there (the verify benchmark plays them).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/recorded_run.h"
#include "display/messages.h"
#include "display/pointer.h"
#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "game/board.h"
#include "game/pause_prompt.h"
#include "game/play_loop.h"
#include "game/timing.h"
#include "host/file_util.h"
#include "host/keys.h"
#include "images/image_loader.h"
#include "machine/machine.h"
#include "replay/observed_host.h"
#include "replay/recorder.h"
#include "scores/highscore_table.h"
#include "scores/real48.h"
#include "soak/list_file.h"
#include "soak/replay_check.h"
#include "support/bot_moves.h"
#include "support/cell_lines.h"
#include "support/run_zifron.h"
#include "support/turn_host.h"
#include "title/title_screen.h"

namespace {

using machine::Nanoseconds;
using scores::HighscoreTable;

constexpr const char* kListFile = "zifron1.dat";
// EndOfGame divides averageTicks by this. It is a Real48 so that the quotient can be compared byte
// for byte with the time in the list.
constexpr scores::Real48 kTicksPerSecond{{0x85, 0x9A, 0x99, 0x99, 0x99, 0x11}};

int GamesToPlay() {
    const char* text = std::getenv("SOAK_GAMES");
    const int games = text ? std::atoi(text) : 8;
    // atoi gives 0 for text that is no number, so such text falls back to 8 just as zero and
    // negative counts do.
    return games > 0 ? games : 8;
}

// Totals of one shard over all its runs. `runs` also steers the test: language, list reset,
// program seed and which runs are played back follow from it.
struct Stats {
    int runs = 0, games = 0, solves = 0, misses = 0, unpicks = 0, pausesResumed = 0, pausesEnded = 0;
    int ranked = 0, unranked = 0, resets = 0, stuck = 0, checks = 0, german = 0, english = 0, replays = 0;
};

// What one run of the program is to do.
struct RunPlan {
    int language = 2;
    bool resetList = false;
    int games = 1;
    // EnterName builds the typed name from this number, and CheckSavedList finds the new entry by
    // that name alone, so two games sharing a number could be confused in the list.
    int firstGame = 1;  // number of its first game among all games, for unique names
};

using testing_support::Cell;
using testing_support::CellLine;
using testing_support::CellX;
using testing_support::CellY;
using testing_support::SameEntry;
using testing_support::SameTable;

struct Line {
    CellLine cells;
    // Counted from 1, as PickThird compares them with k in 1..kTargets. Empty for a line that
    // solves nothing.
    std::vector<int> hits;  // target indices it solves
};

// Plays one run of the program from the title to the last answer. Each move follows the same
// pattern: note what the program should hold afterwards, press, wait until the program's own
// variables show that it has reacted, then compare records, screen and file. The random generator,
// the totals and the saved flag are references, because they carry on from one run to the next;
// picks and snapshot belong to this run.
class Bot : testing_support::BotMoves {
public:
    Bot(testing_support::TurnHost& host, const RunPlan& plan, std::mt19937& random, Stats& stats, bool& listSaved)
        : BotMoves(host), plan_(plan), random_(random), stats_(stats), listSaved_(listSaved) {}

    void Run() {
        WaitForTitle();
        if (plan_.resetList) {
            ClickTitleButton(320, 255);
            Require(title::resetListRequested, "the reset button did not ask for the built-in list");
            ++stats_.resets;
        }
        ClickTitleButton(320, plan_.language == 1 ? 155 : 205);
        Require(display::language == plan_.language, "the flag did not set the language");
        ++(plan_.language == 1 ? stats_.german : stats_.english);

        StartGame(/*fromTitle=*/true);
        if (plan_.resetList) {
            HighscoreTable builtIn;
            // The built-in times rise by 20 from 25: rank 1 has 20 * 1 + 5 = 25 and rank 10 has
            // 205.
            for (int k = 1; k <= scores::kHighscoreCount; ++k) {
                scores::SetName(builtIn[k].name, "QUIRNBAK" + std::to_string(k));
                builtIn[k].seconds = scores::ToReal48(20 * k + 5);
            }
            Require(SameTable(builtIn, scores::highscores), "the list in memory is not the built-in one after reset");
        }
        for (int g = 0; g < plan_.games; ++g) {
            PlayGame(plan_.firstGame + g, g + 1 == plan_.games);
            ++stats_.games;
        }
    }

private:
    static void Require(bool ok, const std::string& what) {
        // Nothing in the bot catches this, so the first broken rule ends its moves and no later
        // check runs on a state already known to be wrong.
        if (!ok) throw std::runtime_error(what);
    }

    void StartGame(bool fromTitle) {
        // When the third pick ends a game, PickThird returns before it clears the picks, so the
        // two earlier ones would otherwise be expected in the new game.
        expectedPicks_.clear();
        plainAgain_.clear();
        HoldIntoGame(fromTitle);
        Require(game::solvedCount == 0, "a new game starts with solved tasks");
        Check();
    }

    // --- the game records and the screen, after every click

    void Check() {
        ++stats_.checks;
        using game::targets, game::solved;
        for (int k = 1; k <= game::kTargets; ++k) {
            Require(targets[k] >= 1 && targets[k] <= 60, "target out of 1..60");
            // A target counts as used from the moment it is chosen, not only when it is solved.
            // Used() and the forecast of the game's end in PlayGame rely on this.
            Require(solved[targets[k]] == 1, "a target not marked used");
            for (int l = 1; l < k; ++l) Require(targets[k] != targets[l], "two targets alike");
        }
        CheckChart();
        CheckSelection();
        const auto file = soak::ReadListFile(kListFile);
        // Until the first save the file may be missing. Once a list has been saved in this shard's
        // directory it must be there after every click, and a file that exists must be whole even
        // before that.
        if (file || listSaved_) {
            Require(file.has_value(), "the highscore file vanished");
            const std::string fault = soak::WholeListFault(*file);
            Require(fault.empty(), "highscore file: " + fault);
        }
    }

    // Pixels under the pointer (drawn, or being moved) are not the game's.
    bool UnderPointer(int x, int y) {
        // A box of 9 by 9 pixels: for a pointer at 100,100 it covers 97 to 105 both ways. Three
        // positions are tried because the drawn pointer, the program's last reading and the mouse
        // itself can differ while a move is under way.
        auto near = [&](int px, int py) { return x >= px - 3 && x <= px + 5 && y >= py - 3 && y <= py + 5; };
        return near(display::pointerX, display::pointerY) || near(display::mouseNowX, display::mouseNowY) ||
               near(M().Rodent().X(), M().Rodent().Y());
    }

    // Numbers 1..60 in colour 8 while free, 14 while a target, 3 once used.
    void CheckChart() {
        for (int n = 1; n <= game::kNumbers; ++n) {
            bool target = false;
            for (int k = 1; k <= game::kTargets; ++k) target = target || game::targets[k] == n;
            // The used flag alone cannot tell a current target from a number already solved, as
            // both have it set; the search through the targets decides between 14 and 3.
            const int expected = game::solved[n] == 0 ? 8 : target ? 14 : 3;
            // Five numbers to a row, 28 pixels apart, rows 14 apart. Number 7 has (7 - 1) % 5 = 1
            // and (7 - 1) / 5 = 1, so it starts at 515,95.
            const int x = 487 + 28 * ((n - 1) % 5), y = 81 + 14 * ((n - 1) / 5);
            const int digits = n < 10 ? 1 : 2;
            bool ink = false;
            // The first 12 pixels are passed over; the digits fill the next one or two cells of
            // 12. For number 7 that is x 527 to 538.
            for (int px = x + 12; px < x + 12 * (digits + 1); ++px) {
                if ((px - x) % 12 >= 10) continue;  // between the cells of two digits
                for (int py = y; py < y + 10; ++py) {
                    // Colour 0 is background and proves nothing, so each other pixel must have the
                    // expected colour and at least one must be found, or a number that was never
                    // drawn would pass.
                    const int colour = M().Card().PixelIndex(px, py);
                    if (colour == 0) continue;
                    Require(colour == expected, "chart number " + std::to_string(n) + " in colour " +
                                                    std::to_string(colour) + ", flags say " + std::to_string(expected));
                    ink = true;
                }
            }
            Require(ink, "chart number " + std::to_string(n) + " not drawn");
        }
    }

    // A cell as drawn in plain or picked style: empty, or the first pixel that is not.
    std::string CellFault(const Cell& cell, bool pickedStyle) {
        const images::Image& tile = images::DigitTiles[game::Board[cell.column][cell.row]];
        for (int i = 1; i <= 43; ++i) {
            for (int j = 1; j <= 60; ++j) {
                const int x = CellX(cell.column) + i, y = CellY(cell.row) + j;
                if (UnderPointer(x, y)) continue;
                const int v = tile.At(i, j);
                // The picked style turns the tile's colours round: value 3 becomes |3 - 17| = 14,
                // and value 0 becomes 17, of which the low four bits leave 1. The plain style
                // shows the value's low four bits.
                const int expected = (pickedStyle ? std::abs(v - 17) : v) & 15;
                const int shown = M().Card().PixelIndex(x, y);
                if (shown != expected) {
                    return std::string(pickedStyle ? "picked" : "plain") + " cell " + std::to_string(cell.column) +
                           "," + std::to_string(cell.row) + ": pixel " + std::to_string(x) + "," + std::to_string(y) +
                           " in colour " + std::to_string(shown) + ", not " + std::to_string(expected);
                }
            }
        }
        return {};
    }

    void CheckSelection() {
        const auto& sel = game::Selection;
        // The third pick is judged and the selection emptied before its click is over, so at most
        // two picks can remain when this runs.
        Require(sel.count <= 2, "a selection of three left after a click");
        int pickedCells = 0;
        for (int c = 1; c <= game::kColumns; ++c) {
            for (int r = 1; r <= game::kRows; ++r) pickedCells += game::picked[c][r];
        }
        // The board's flags and the selection list hold the same fact twice. Equal numbers,
        // together with the flag test for each listed cell below, show that the two agree.
        Require(pickedCells == sel.count, "picked cells and selection differ in number");
        for (int i = 1; i <= sel.count; ++i) {
            const Cell cell{sel.picks[i].column, sel.picks[i].row};
            Require(game::picked[cell.column][cell.row] == 1, "a selected cell not marked picked");
            // The size is tested first, so a selection longer than expected fails here instead of
            // reading past the end of expectedPicks_.
            Require(i - 1 < static_cast<int>(expectedPicks_.size()) && expectedPicks_[i - 1] == cell,
                    "the selection is not the cells picked, in order");
            const std::string fault = CellFault(cell, true);
            Require(fault.empty(), fault);
        }
        Require(static_cast<int>(expectedPicks_.size()) == sel.count, "the selection lost or gained a pick");
        // Cells let go by the last click must be drawn plain again. The list is emptied
        // afterwards, so each is looked at once and not after every later click.
        for (const Cell& cell : plainAgain_) {
            if (game::picked[cell.column][cell.row] == 0) {
                const std::string fault = CellFault(cell, false);
                Require(fault.empty(), fault);
            }
        }
        plainAgain_.clear();
    }

    // --- moves

    void ClickCell(const Cell& cell) {
        // Taken before the press, so that it holds the list as it was before anything this click
        // may cause.
        snapshot_ = scores::highscores;
        PressAndRelease(testing_support::CellMiddleX(cell.column), testing_support::CellMiddleY(cell.row));
        WaitUntil("the release to be seen", 60'000, [&] { return game::buttonHeld == 0; });
    }

    // Picks a cell not picked yet.
    void Pick(const Cell& cell) {
        expectedPicks_.push_back(cell);
        ClickCell(cell);
        Check();
    }

    void Unpick(const Cell& cell) {
        // Erasing keeps the order of the rest, so when the first of two picks is taken back the
        // second is expected to move up to first place.
        std::erase(expectedPicks_, cell);
        plainAgain_.push_back(cell);
        ClickCell(cell);
        ++stats_.unpicks;
        Check();
    }

    // The third pick; true when it ended the game.
    bool PickThird(const Cell& cell, const std::vector<int>& hits) {
        const auto targetsBefore = game::targets;
        const int usedBefore = Used();
        const int solvedBefore = game::solvedCount;
        snapshot_ = scores::highscores;
        PressAndRelease(testing_support::CellMiddleX(cell.column), testing_support::CellMiddleY(cell.row));
        // Three ways out: the program saw the release and the game goes on, the game is over, or
        // the list has changed because the time was ranked. The last two can come while buttonHeld
        // is still set, and the next line tells the cases apart by that.
        WaitUntil("the pick to be judged", 60'000,
                  [&] { return game::buttonHeld == 0 || game::gameOver || !SameTable(snapshot_, scores::highscores); });
        if (game::buttonHeld != 0) return true;  // the end-of-game screen has it
        // The line is complete, so all three cells must go back to plain whether it solved
        // anything or not.
        for (const Cell& c : expectedPicks_) plainAgain_.push_back(c);
        plainAgain_.push_back(cell);
        expectedPicks_.clear();
        for (int k = 1; k <= game::kTargets; ++k) {
            const bool hit = std::find(hits.begin(), hits.end(), k) != hits.end();
            // A solved number stays used, so its replacement cannot be the same number; an
            // unchanged target therefore means it was not solved. One line may solve several
            // targets, which is why each is tested.
            Require(hit == (game::targets[k] != targetsBefore[k]),
                    hit ? "a solved target was not replaced" : "a target changed without being solved");
        }
        Require(Used() == usedBefore + static_cast<int>(hits.size()), "used numbers did not grow by the solves");
        Require(game::solvedCount == solvedBefore + static_cast<int>(hits.size()), "solvedCount is off");
        stats_.solves += static_cast<int>(hits.size());
        stats_.misses += hits.empty();
        Check();
        return false;
    }

    static int Used() {
        int used = 0;
        for (int n = 1; n <= game::kNumbers; ++n) used += game::solved[n];
        return used;
    }

    static std::vector<Line> AllLines() {
        std::vector<Line> lines;
        for (const CellLine& cells : testing_support::LinesOfThree(true)) {
            lines.push_back({cells, testing_support::TargetsHit(cells)});
        }
        return lines;
    }

    template <typename T>
    const T& Any(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }

    // Draws until it finds a cell outside the line. With 42 cells and three to avoid, this ends
    // quickly.
    Cell OtherCell(const std::array<Cell, 3>& avoid) {
        for (;;) {
            const Cell cell{std::uniform_int_distribution<int>(1, 7)(random_),
                            std::uniform_int_distribution<int>(1, 6)(random_)};
            if (std::find(avoid.begin(), avoid.end(), cell) == avoid.end()) return cell;
        }
    }

    // --- pause

    void PauseAndResume() {
        const std::int32_t start = game::startTicks;
        PressPause();
        const char yes[] = {'y', 'Y', 'j', 'J', 'z', 'Z'};
        M().KeyPress(host::KeyForCharacter(static_cast<std::uint8_t>(yes[random_() % 6])));
        // startTicks changes when the game goes on, which makes it the sign that the answer was
        // taken. The button is let go only after that, and the wait for buttonHeld keeps the next
        // click from running into this one.
        WaitUntil("the game to go on", 20'000, [&] { return game::startTicks != start; });
        SetLeft(false);
        WaitUntil("the release after the pause", 2'000, [&] { return game::buttonHeld == 0; });
        ++stats_.pausesResumed;
        // The same check as after a click: a pick made before the pause must still be selected and
        // drawn as picked.
        Check();
    }

    // --- the end of a game

    // A name the list can hold, typed in one of several ways; gives what the
    // list must then show.
    std::string EnterName(int gameNumber) {
        const std::string name = "soak" + std::to_string(gameNumber);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        switch (random_() % 4) {
        case 0: TypeKeys(name + "\r"); return upper;
        // Two wrong letters and two backspaces leave the name as it was.
        case 1:  // a slip put right
            TypeKeys(name + "qx\b\b\r");
            return upper;
        case 2:  // too short: asked again
            // The first line is refused, so the whole name follows as a second try.
            TypeKeys("k\r" + name + "\r");
            return upper;
        default: {  // too long: cut at 20
            const std::string longName = name + " the tireless player";
            TypeKeys(longName + "\r");
            // For game 1 the list must show "SOAK1 THE TIRELESS P", the first 20 characters in
            // capitals.
            std::string shown = upper + " THE TIRELESS PLAYER";
            return shown.substr(0, scores::kNameLength);
        }
        }
    }

    void CheckSavedList(const std::string& name) {
        const HighscoreTable& now = scores::highscores;
        int rank = 0;
        for (int k = 1; k <= scores::kHighscoreCount; ++k) {
            if (scores::NameText(now[k].name) == name) {
                // The search goes on after a match so that a name entered twice is noticed.
                Require(rank == 0, "the new name is in the list twice");
                rank = k;
            }
        }
        Require(rank != 0, "the name typed is not in the list");
        const scores::Real48 t = now[rank].seconds;
        // The old list with the new entry behind every equal time, cut at ten.
        std::vector<scores::HighscoreEntry> expected;
        bool inserted = false;
        for (int k = 1; k <= scores::kHighscoreCount; ++k) {
            // The comparison is strict, so the new entry goes behind equal times: a new 45 among
            // 25, 45, 65 gives 25, 45, 45, 65. A time that fits nowhere is never put in, and the
            // comparison below then fails.
            if (!inserted && scores::Real48Less(t, snapshot_[k].seconds)) {
                expected.push_back(now[rank]);
                inserted = true;
            }
            expected.push_back(snapshot_[k]);
        }
        // After an insertion `expected` has eleven entries. Only the first ten are compared, so
        // the old last place drops out.
        for (int k = 1; k <= scores::kHighscoreCount; ++k) {
            Require(SameEntry(expected[static_cast<std::size_t>(k - 1)], now[k]),
                    "rank " + std::to_string(k) + " is not the old list with the new entry put in");
        }
        const auto file = soak::ReadListFile(kListFile);
        Require(file && soak::FileHoldsTable(*file, now), "the file does not hold the list just saved");
        // From here on Check demands the file, in later runs of this shard too.
        listSaved_ = true;
    }

    void EndOfGame(int gameNumber) {
        // Read before the wait, so an unranked game can be shown to have left the file as it was.
        const auto fileBefore = soak::ReadListFile(kListFile);
        const scores::Real48 t = scores::Real48Divide(scores::ToReal48(game::averageTicks), kTicksPerSecond);
        // Strictly less: a time equal to tenth place does not reach the list. The old list is used
        // because the one in memory may already hold the new time.
        const bool reaches = scores::Real48Less(t, snapshot_[scores::kHighscoreCount].seconds);
        // A ranked time changes the list in memory before the name is typed, while an unranked
        // game goes straight to gameOver. Whichever is seen first tells if a name has to be
        // entered.
        WaitUntil("the ranking", 30'000, [&] { return game::gameOver || !SameTable(snapshot_, scores::highscores); });
        if (!game::gameOver) {
            Require(reaches, "a name is asked for a time that does not reach the list");
            const std::string name = EnterName(gameNumber);
            WaitUntil("the list after the name", 30'000, [&] { return game::gameOver; });
            Require(scores::highscores[1].seconds.bytes[0] != 0, "the list lost its times");
            Require(scores::Real48Less(t, snapshot_[scores::kHighscoreCount].seconds), "ranking changed its mind");
            bool found = false;
            // Compared byte for byte, so the program's own division must give exactly the quotient
            // worked out above.
            for (int k = 1; k <= scores::kHighscoreCount; ++k)
                found = found || scores::highscores[k].seconds.bytes == t.bytes;
            Require(found, "the time of the game is not in the list");
            CheckSavedList(name);
            Require(host_.console.find("HIGHSCORE") == std::string::npos &&
                        host_.console.find("GESPEICHERT") == std::string::npos,
                    "a save failed: " + host_.console);
            ++stats_.ranked;
        } else {
            Require(!reaches, "a time that reaches the list was not entered");
            Require(SameTable(snapshot_, scores::highscores), "an unranked game changed the list");
            Require(soak::ReadListFile(kListFile) == fileBefore, "an unranked game wrote the file");
            ++stats_.unranked;
        }
    }

    // The once-again question, answered with a key; the list screen ended with
    // that same key or with a mouse button.
    void OnceAgain(bool last, bool fromList) {
        const char answer = last ? (Chance(0.5) ? 'n' : 'N') : "yYjJzZ"[random_() % 6];
        // Half the time a mouse button ends the list screen and the key then answers the question.
        // Otherwise the one key does both. After a game given up at the pause there is no list
        // screen, so `fromList` is false.
        if (fromList && Chance(0.5)) {
            const int buttons[] = {machine::Mouse::kLeft, machine::Mouse::kRight, machine::Mouse::kMiddle};
            const int button = buttons[random_() % 3];
            M().MouseButton(button, true);
            WaitUntil("the list to go", 5'000, [&] { return !game::gameOver; });
            M().MouseButton(button, false);
        }
        M().KeyPress(host::KeyForCharacter(static_cast<std::uint8_t>(answer)));
        // The answer was no and the program is about to end, so there is no new state to wait for.
        if (last) return;
        // Both must hold: the list is gone and the key has been taken. A key still waiting could
        // be read by the new game.
        WaitUntil("the question to be answered", 5'000, [&] { return !game::gameOver && !M().Keys().HasKey(); });
        StartGame(false);
    }

    void PlayGame(int gameNumber, bool last) {
        // Now and then a game is given up at the pause prompt.
        const int giveUpAfter = Chance(0.04) ? std::uniform_int_distribution<int>(1, 40)(random_) : -1;
        for (int move = 0;; ++move) {
            std::vector<Line> hitting;
            std::vector<Line> missing;
            for (const Line& line : AllLines()) (line.hits.empty() ? missing : hitting).push_back(line);
            // Without a hitting line no target can be solved, so the game cannot go on to its end;
            // it is given up at the pause prompt like the chosen ones.
            if (move == giveUpAfter || hitting.empty()) {
                stats_.stuck += hitting.empty();
                PressPause();
                M().KeyPress(host::KeyForCharacter(Chance(0.5) ? 'n' : 'N'));
                // The key must be taken before the button is let go, and the game must be seen as
                // over before OnceAgain answers.
                WaitUntil("the game to end", 20'000, [&] { return M().Keys().HasKey() == false; });
                SetLeft(false);
                ++stats_.pausesEnded;
                WaitUntil("the once-again question", 20'000, [&] { return !game::gameOver; });
                OnceAgain(last, false);
                return;
            }
            // One draw decides the kind of move: below 0.06 a line that misses, below 0.09 three
            // cells not in line, below 0.15 a stray pick, below 0.20 a pause, and otherwise, four
            // times in five, a plain hit. If no line misses, a draw below 0.06 falls to the next
            // kind.
            const double roll = std::uniform_real_distribution<double>(0, 1)(random_);
            if (roll < 0.06 && !missing.empty()) {
                const Line& line = Any(missing);
                Pick(line.cells[0]);
                Pick(line.cells[1]);
                PickThird(line.cells[2], line.hits);
                continue;
            }
            if (roll < 0.09) {  // three cells not in line
                const std::array<Cell, 3> cells{Cell{1, 1}, Cell{3, 2}, Cell{2, 5}};
                Pick(cells[0]);
                Pick(cells[1]);
                // No hits are expected, so PickThird demands that every target and count stays as
                // it was.
                PickThird(cells[2], {});
                continue;
            }
            const Line& line = Any(hitting);
            int free = 0;
            for (int n = 1; n <= game::kNumbers; ++n) free += game::solved[n] == 0;
            // Each solved target needs a free number to replace it. With one number free, a line
            // that solves two targets ends the game, while a line that solves one still lets it go
            // on.
            const bool ends = free < static_cast<int>(line.hits.size());
            if (roll < 0.15) {  // a stray cell picked and taken back
                Pick(line.cells[0]);
                const Cell stray = OtherCell(line.cells);
                Pick(stray);
                if (Chance(0.5)) {
                    Unpick(stray);
                } else {  // the first pick taken back: the stray moves up
                    Unpick(line.cells[0]);
                    Unpick(stray);
                    Pick(line.cells[0]);
                }
            } else if (roll < 0.20) {
                if (Chance(0.5)) Pick(line.cells[0]);
                PauseAndResume();
                // The pause came either with the first cell picked or with none; here the first
                // pick is made up for, so that both ways go on with the second cell.
                if (expectedPicks_.empty()) Pick(line.cells[0]);
            } else {
                Pick(line.cells[0]);
            }
            Pick(line.cells[1]);
            const bool ended = PickThird(line.cells[2], line.hits);
            Require(ended == ends,
                    ended ? "the game ended with numbers still free" : "the game went on with none free");
            if (ended) {
                // PickThird returned before it counted these solves.
                stats_.solves += static_cast<int>(line.hits.size());
                EndOfGame(gameNumber);
                OnceAgain(last, true);
                return;
            }
        }
    }

    RunPlan plan_;
    std::mt19937& random_;
    Stats& stats_;
    bool& listSaved_;
    std::vector<Cell> expectedPicks_;
    // Cells the last move let go, waiting for CheckSelection to find them drawn plain.
    std::vector<Cell> plainAgain_;
    // The list in memory before the latest click. CheckSavedList and EndOfGame judge a ranking
    // against it, so nothing may overwrite it between the last pick and the end of the game.
    HighscoreTable snapshot_;
};

constexpr int kShards = 4;

replay::ProgramProbe ReplayProbe() { return recorded_run::Probe(); }

std::string StateDifference(const std::string& recorded, const std::string& replayed) {
    const auto want = testing_support::Members(recorded), got = testing_support::Members(replayed);
    for (const auto& [name, value] : want) {
        const auto found = got.find(name);
        if (found == got.end()) return "no " + name + " in the replayed state";
        if (found->second != value) return name + " is " + found->second + ", recorded " + value;
    }
    // The loop looks up only recorded fields; the sizes differ when the replayed state has extra
    // ones.
    return want.size() == got.size() ? "" : "the states have different fields";
}

// The run played back from its replay, and each game from its own (the first
// of a run, and those given up at the pause prompt, to keep the time down):
// the same end, to the nanosecond, in every field of the state.
std::string ReplaysFault(const replay::Recorder& recorder, const std::vector<replay::Replay>& games,
                         const std::vector<std::string>& endStates, const machine::Machine& m, int code, Stats& stats) {
    if (static_cast<int>(games.size()) != game::gamesEnded) return "the recorder missed a game's end";
    std::vector<std::pair<replay::Replay, std::string>> checks;
    // The whole run, written and read back as a file is.
    const auto read = replay::ReadReplay(replay::WriteReplay(recorder.WholeRun(m, code)));
    if (!read.replay)
        return "the run's replay does not read back: line " + std::to_string(read.line) + ": " + read.error;
    checks.emplace_back(*read.replay, soak::StateAt(m));
    for (std::size_t i = 0; i < games.size(); ++i) {
        std::string error;
        const auto result = recorded_run::ReadResultWords(games[i].end.result, error);
        if (!result) return "game " + std::to_string(i + 1) + "'s result does not read: " + error;
        if (i == 0 || result->solved < 60) checks.emplace_back(games[i], endStates[i]);
    }
    // With every pass of the waiting loops done, the run is the same at every host call.
    if (const std::string d = soak::FoldingFault(checks.front().first); !d.empty()) {
        return "the run's replay, its waiting loops done as one step and pass by pass: " + d;
    }
    for (const auto& [replay, recordedState] : checks) {
        const soak::PlayedBack back = soak::PlayBack(replay);
        const std::string which =
            replay.end.exitCode ? "the run's replay" : "game " + std::to_string(replay.end.games) + "'s replay";
        if (!back.difference.empty()) return which + ": " + back.difference;
        if (const std::string d = StateDifference(recordedState, back.state); !d.empty()) return which + ": " + d;
        ++stats.replays;
    }
    return {};
}

// The games are shared among four test cases, each in a directory of its own,
// which the test runner can run side by side.
class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, BotPlaysCompleteGamesWithoutLosingTheList) {
    const int shard = GetParam();
    const int games = (GamesToPlay() - shard + kShards - 1) / kShards;
    if (games <= 0) GTEST_SKIP() << "no games for this shard";
    testing_support::PlayDirectory directory;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.Path());
    std::mt19937 random(static_cast<std::uint32_t>(20240601 + shard));
    Stats stats;
    bool listSaved = false;
    std::string failure;
    const auto started = std::chrono::steady_clock::now();
    Nanoseconds machineTime = 0;

    for (int played = 0; played < games && failure.empty();) {
        RunPlan plan;
        plan.language = (stats.runs + shard) % 2 == 0 ? 2 : 1;
        plan.resetList = stats.runs % 7 == 6;
        plan.games = std::min(games - played, std::uniform_int_distribution<int>(1, 6)(random));
        plan.firstGame = shard * 1000 + played + 1;
        testing_support::TurnHost host(
            [&](testing_support::TurnHost& h) { Bot(h, plan, random, stats, listSaved).Run(); });
        // Every run is recorded as the desktop records it, and played back below.
        const std::uint32_t seed = static_cast<std::uint32_t>(1000 * shard + stats.runs);
        replay::Replay start;
        start.program = "soak";
        start.pictures = frame::PicturesChecksum();
        start.seed = seed;
        start.clock = machine::Settings{}.timeOfDayAtStart;
        start.highscores = soak::ReadListFile(kListFile);
        replay::Recorder recorder(start, ReplayProbe(), std::nullopt, std::nullopt);
        std::vector<replay::Replay> gameReplays;
        std::vector<std::string> endStates;
        recorder.onGame = [&](const replay::Replay& game) {
            gameReplays.push_back(game);
            endStates.push_back(soak::StateAt(machine::pc()));
        };
        replay::ObservedHost observed(host, [&](machine::Machine& at) { recorder.AtSync(at); });
        machine::Machine m(machine::Settings{}, &observed);
        int code = 0;
        {
            machine::UseMachine use(m);
            code = frame::RunProgram(seed);
        }
        host.ProgramEnded();
        if (const char* keep = std::getenv("SOAK_REPLAYS"); keep && host.Failure().empty()) {
            const auto name = "soak-" + std::to_string(shard) + "-" + std::to_string(stats.runs) + ".zifron-replay";
            std::string error;
            if (!host::WriteFileAtomically((std::filesystem::path(keep) / name).string(),
                                           replay::WriteReplay(recorder.WholeRun(m, code)), error)) {
                failure = error;
            }
        }
        // Played back: the first run of each shard and every tenth after it.
        if (host.Failure().empty() && stats.runs % 10 == 0) {
            const std::string fault = ReplaysFault(recorder, gameReplays, endStates, m, code, stats);
            if (!fault.empty()) failure = "run " + std::to_string(stats.runs + 1) + ": " + fault;
        }
        machineTime += m.Now();
        ++stats.runs;
        played += plan.games;
        if (!failure.empty()) {
        } else if (!host.Failure().empty()) {
            failure = "run " + std::to_string(stats.runs) + ": " + host.Failure();
        } else if (code != 0) {
            failure = "run " + std::to_string(stats.runs) + " ended with exit code " + std::to_string(code);
        }
        const auto file = soak::ReadListFile("zifron1.dat");
        if (failure.empty() && listSaved && (!file || !soak::WholeListFault(*file).empty())) {
            failure = "the highscore file is not a whole list after run " + std::to_string(stats.runs);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::filesystem::current_path(previous);

    std::printf(
        "soak %d: %d games in %d runs (%d German, %d English, %d list resets), %.1f s host, %.2f games/s, "
        "%.0f s machine\n",
        shard, stats.games, stats.runs, stats.german, stats.english, stats.resets, seconds, stats.games / seconds,
        static_cast<double>(machineTime) / 1e9);
    std::printf(
        "soak %d: %d solves, %d misses, %d unpicks, %d pauses resumed, %d ended (%d stuck), "
        "%d names entered, %d unranked, %d checks, %d replays alike\n",
        shard, stats.solves, stats.misses, stats.unpicks, stats.pausesResumed, stats.pausesEnded, stats.stuck,
        stats.ranked, stats.unranked, stats.checks, stats.replays);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(stats.games, games);
}

// The parameters are 0 to 3, the shard numbers that the division of games and the language choice
// expect.
INSTANTIATE_TEST_SUITE_P(Shards, Soak, ::testing::Range(0, kShards));

}  // namespace
