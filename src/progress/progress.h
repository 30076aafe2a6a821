// What holds a player back, from the solves of their games: the time a sum
// takes by multiplication table, by sign and by target range, the facts used
// most and never, and the wrong picks, now and in the weeks before. Plain
// data in and out, for one player's games or a class's.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace progress {

struct Solve {
    int target = 0;               // 1 to 60
    std::array<int, 3> digits{};  // 1 to 9, in pick order: the first times the second, plus or minus the third
    char sign = '+';
    double seconds = 0;   // since the solve before, as the game counts it; at most an hour
    int wrongBefore = 0;  // selections that hit nothing since the solve before
    friend bool operator==(const Solve&, const Solve&) = default;
};

struct Game {
    std::string date;  // local "YYYY-MM-DD HH:MM:SS"
    std::vector<Solve> solves;
    int wrongAfter = 0;  // after the last solve, in a game given up
    friend bool operator==(const Game&, const Game&) = default;
};

// The target ranges, 1-20, 21-40 and 41-60.
constexpr int kRanges = 3;
constexpr int RangeOf(int target) { return target <= 20 ? 0 : target <= 40 ? 1 : 2; }

// A table, a sign or a range is named slow or fast only with this many solves
// in it, and only this much slower (or faster) than the median of all.
constexpr int kNamedSolves = 20;
constexpr double kNamedRatio = 1.25;
// "Never used" is said only after this many games: a player who takes any
// line that solves has used every possible fact but one by then.
constexpr int kNeverGames = 8;
// Recent: the four weeks up to the latest game; before: the four weeks before those.
constexpr int kPeriodDays = 28;
constexpr int kTrendWeeks = 8;

struct Measure {
    int solves = 0;
    std::optional<double> median;  // seconds a sum
};

struct Period {
    int games = 0;
    long long wrongPicks = 0;
    Measure all;
    std::array<Measure, 10> tables;  // [1..9]; a x b counts for table a and table b
    Measure plus, minus;
    std::array<Measure, kRanges> ranges;
    std::array<long long, kRanges> wrongBeforeRange{};  // wrong picks before the solves of each range
    [[nodiscard]] std::optional<double> WrongPerGame() const;
};

struct Week {
    std::string start;  // "YYYY-MM-DD" of its first day
    int games = 0;
    Measure all;
    std::optional<double> wrongPerGame;
};

struct Fact {
    int a = 0, b = 0;  // a <= b: 7 x 8 and 8 x 7 are one fact
    int uses = 0;
    friend bool operator==(const Fact&, const Fact&) = default;
};

struct Progress {
    int games = 0;
    Period recent, before;
    std::vector<Week> weeks;         // the last kTrendWeeks, oldest first; empty weeks too
    std::vector<Fact> mostUsed;      // up to three, most first, in the recent period
    std::vector<Fact> neverUsed;     // facts that can hit a target, never used; only after kNeverGames
    std::vector<int> slowTables;     // slowest first, of the recent period
    std::vector<int> fastTables;     // fastest first
    std::optional<int> slowRange;    // index into the ranges
    std::optional<int> missedRange;  // the most wrong picks per solve
    std::optional<char> slowSign;
};

// Days since 1970 of a date's "YYYY-MM-DD" (1970 to 9999, as written, days 1 to 31 of any month).
std::optional<long> DayOf(const std::string& date);

// Games in any order; dates that do not read are left out. `periodDays` is
// how far back from the latest game the recent period reaches; a class's
// measures take all the games of the range a teacher chose as one period.
Progress Measured(const std::vector<Game>& games, long periodDays = kPeriodDays);
// Longer than any span of dates DayOf reads.
constexpr long kAllDays = 10'000'000;

// A few short lines for a child and a parent.
std::vector<std::string> Sentences(const Progress& p);
// Seconds a sum by table, sign and target range, recent beside the weeks before, as an SVG of 800 x 360.
std::string Chart(const Progress& p);

// A fact that can hit a target of 1 to 60 with some third digit.
constexpr bool Possible(int a, int b) { return a * b - 9 <= 60; }

}  // namespace progress
