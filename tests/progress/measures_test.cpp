// The measures and their words on made games whose slow table, sign or
// target range is known by construction: each game solves every fact that
// can hit a target once, at times a rule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "progress/progress.h"

namespace {

using progress::Game;
using progress::Solve;

using Pace = std::function<double(const Solve&)>;

// A game on 2027-01-`day` (days of December 2026 below 1), every possible fact
// once but those left out, the first digit the smaller in odd games.
Game Made(int day, const Pace& pace, const std::vector<std::pair<int, int>>& leftOut = {}) {
    char date[32];
    if (day >= 1) {
        std::snprintf(date, sizeof date, "2027-01-%02d 17:30:00", day);
    } else {
        std::snprintf(date, sizeof date, "2026-12-%02d 17:30:00", 31 + day);
    }
    Game g{date, {}, 0};
    int i = 0;
    for (int a = 1; a <= 9; ++a) {
        for (int b = a; b <= 9; ++b) {
            if (!progress::Possible(a, b) || std::count(leftOut.begin(), leftOut.end(), std::pair{a, b})) continue;
            Solve s;
            s.digits = day % 2 ? std::array{a, b, 1} : std::array{b, a, 1};
            const bool minus = (a * b > 1 && ++i % 2) || a * b + 1 > 60;
            if (a * b + 1 > 60) s.digits[2] = 9;
            s.sign = minus ? '-' : '+';
            s.target = minus ? a * b - s.digits[2] : a * b + 1;
            s.seconds = pace(s) + 0.1 * (i % 3);
            s.wrongBefore = s.target > 40 ? 1 : 0;
            g.solves.push_back(s);
        }
    }
    return g;
}

std::vector<Game> Games(const std::vector<int>& days, const Pace& pace) {
    std::vector<Game> games;
    for (const int day : days) games.push_back(Made(day, pace));
    return games;
}

bool Has(const Solve& s, int table) { return s.digits[0] == table || s.digits[1] == table; }

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(ProgressMeasures, TheSlowTablesOfMadeGames) {
    struct Case {
        const char* name;
        std::vector<int> days;
        Pace pace;
        std::vector<int> slow;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"the 7 table, either digit first",
         {20, 21, 22},
         [](const Solve& s) { return Has(s, 7) ? 8.0 : 4.0; },
         {7},
         "Slowest: the 7 table (8.0 s a sum, 4.1 s for all)."},
        {"two tables",
         {20, 21, 22},
         [](const Solve& s) { return Has(s, 8)   ? 9.0
                                     : Has(s, 7) ? 8.0
                                                 : 4.0; },
         {8, 7},
         "Slowest: the 7 and 8 tables (8.0 and 9.1 s a sum, 4.2 s for all)."},
        {"too few solves to tell",
         {21, 22},
         [](const Solve& s) { return Has(s, 7) ? 8.0 : 4.0; },
         {},
         "A few more games, and the tables can be told apart."},
        {"an even pace",
         {20, 21, 22},
         [](const Solve&) { return 4.0; },
         {},
         "No table is much slower than the others."},
        {"games weeks ago do not count",
         {-20, -19, -18, 21},
         [](const Solve& s) { return Has(s, 7) ? 8.0 : 4.0; },
         {},
         "A few more games"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const progress::Progress p = progress::Measured(Games(c.days, c.pace));
        EXPECT_EQ(p.slowTables, c.slow);
        EXPECT_NE(Joined(progress::Sentences(p)).find(c.said), std::string::npos) << Joined(progress::Sentences(p));
    }
}

TEST(ProgressMeasures, SignsRangesAndMisses) {
    const progress::Progress minus =
        progress::Measured(Games({20, 21, 22}, [](const Solve& s) { return s.sign == '-' ? 7.0 : 4.0; }));
    EXPECT_EQ(minus.slowSign, '-');
    EXPECT_TRUE(minus.slowTables.empty());
    const progress::Progress high =
        progress::Measured(Games({20, 21, 22}, [](const Solve& s) { return s.target > 40 ? 9.0 : 4.0; }));
    EXPECT_EQ(high.slowRange, 2);
    EXPECT_EQ(high.missedRange, 2);  // the wrong picks are all before targets above 40
    const std::string said = Joined(progress::Sentences(high));
    EXPECT_NE(said.find("Slowest targets: 41-60 (9.1 s a sum)."), std::string::npos) << said;
    EXPECT_NE(said.find("Most missed: targets 41-60 (24 wrong picks on the way to 24 sums)."), std::string::npos)
        << said;
    EXPECT_NE(said.find("Wrong picks: 8.0 a game."), std::string::npos) << said;
}

TEST(ProgressMeasures, FactsUsedMostAndNever) {
    const auto even = [](const Solve&) { return 4.0; };
    std::vector<Game> games;
    for (int day = 1; day <= 8; ++day) games.push_back(Made(day, even, {{6, 9}}));
    games.back().solves.push_back(games.back().solves.back());  // one fact twice
    games.back().solves.back().seconds = 3;
    const progress::Progress eight = progress::Measured(games);
    ASSERT_EQ(eight.neverUsed.size(), 1u);
    EXPECT_EQ(eight.neverUsed[0], (progress::Fact{6, 9, 0}));
    ASSERT_FALSE(eight.mostUsed.empty());
    EXPECT_EQ(eight.mostUsed[0], (progress::Fact{8, 8, 9}));
    EXPECT_NE(Joined(progress::Sentences(eight)).find("Never used: 6 x 9."), std::string::npos);
    games.pop_back();
    EXPECT_TRUE(progress::Measured(games).neverUsed.empty()) << "seven games are too few to say never";
}

TEST(ProgressMeasures, TheWeeksBeforeAndWeekByWeek) {
    std::vector<Game> games = Games({-10, -9, -8}, [](const Solve& s) { return Has(s, 6) ? 12.0 : 6.0; });
    for (Game& g : Games({14, 15, 21}, [](const Solve&) { return 4.0; })) games.push_back(g);
    const progress::Progress p = progress::Measured(games);
    EXPECT_EQ(p.recent.games, 3);
    EXPECT_EQ(p.before.games, 3);
    ASSERT_EQ(p.weeks.size(), 8u);
    EXPECT_EQ(p.weeks.back().start, "2027-01-15");
    EXPECT_EQ(p.weeks.back().games, 2);
    const std::string said = Joined(progress::Sentences(p));
    EXPECT_NE(said.find("A sum took 6.1 s in the four weeks before, now 4.1 s: faster."), std::string::npos) << said;
    EXPECT_NE(said.find("Much faster now: the 6 table (4.2 s, was 12.2 s)."), std::string::npos) << said;
    EXPECT_NE(said.find("Week by week, seconds a sum: 6.1, -, -, 4.1, 4.1."), std::string::npos) << said;
    // A teacher's range as one period: the slow 6 table of December still counts.
    const progress::Progress whole = progress::Measured(games, progress::kAllDays);
    EXPECT_EQ(whole.recent.games, 6);
    EXPECT_EQ(whole.before.games, 0);
    EXPECT_EQ(whole.slowTables, std::vector<int>{6});
}

TEST(ProgressMeasures, OneSelectionsSecondTargetAndGamesThatDoNotRead) {
    std::vector<Game> games = Games({20, 21, 22}, [](const Solve& s) { return Has(s, 7) ? 8.0 : 4.0; });
    // The second target of a selection of the 7 table, after the beep only: the table stays slow.
    for (Game& g : games) {
        std::vector<Solve> with;
        for (const Solve& s : g.solves) {
            with.push_back(s);
            if (Has(s, 7)) with.push_back({s.target, s.digits, s.sign == '+' ? '-' : '+', 0.11, 0});
        }
        g.solves = with;
    }
    Game badDigit = games[0], badDate = games[0];
    badDigit.solves[0].digits[0] = 0;
    badDate.date = "yesterday";
    for (int i = 0; i < 5; ++i) {
        games.push_back(badDigit);
        games.push_back(badDate);
    }
    const progress::Progress p = progress::Measured(games);
    EXPECT_EQ(p.games, 3);
    EXPECT_EQ(p.slowTables, std::vector<int>{7});
    EXPECT_EQ(p.recent.tables[7].solves, 27);
    EXPECT_EQ(progress::Measured({}).games, 0);
    EXPECT_EQ(progress::Sentences(progress::Measured({})).size(), 1u);
}

}  // namespace
