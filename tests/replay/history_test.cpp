#include "replay/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "host/file_util.h"
#include "replay/keeper.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using replay::HistoryRow;

using Scratch = testing_support::ScratchDirectory;
using testing_support::ReadWholeFile;

TEST(History, RowsGoToTheFileWholeAndReadBack) {
    Scratch dir;
    const std::string csv = (dir.Path() / "history.csv").string();
    const std::vector<HistoryRow> rows = {
        {"2026-12-23 15:42:07", "en", 60, "10.99", 3, "2026-12-23_15-42-07.zifron-replay"},
        {"2026-12-24 09:00:00", "de", 12, "", 0, "odd, \"quoted\" name.zifron-replay"},
        {"2026-12-24 09:10:00", "de", 2, "5.50", 0, "paused.zifron-replay", true},
    };
    std::string error;
    for (const HistoryRow& row : rows) ASSERT_TRUE(replay::AddHistoryRow(csv, row, error)) << error;
    const std::string text = ReadWholeFile(csv);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), replay::kHistoryHeader);
    EXPECT_NE(text.find("\"odd, \"\"quoted\"\" name.zifron-replay\",last solve\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(",paused.zifron-replay,pause\r\n"), std::string::npos) << text;
    // A line end inside a field is quoted too, as other readers of the file need it.
    EXPECT_EQ(replay::HistoryLine({"d", "en", 1, "", 0, "a\rb"}), "d,en,1,,,\"a\rb\",last solve\r\n");
    const auto back = replay::ReadHistory(text);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].replay, rows[1].replay);
    EXPECT_EQ(back[0].rank, 3);
    EXPECT_EQ(back[1].average, "");
    EXPECT_FALSE(back[1].atPause);
    EXPECT_TRUE(back[2].atPause);
}

TEST(History, ADamagedFileIsReadToItsLastWholeLineAndMendedByTheNextGame) {
    Scratch dir;
    const fs::path csv = dir.Path() / "history.csv";
    // Written before rows said how their game ended: those read as finished.
    const std::string whole = std::string(replay::kOldHistoryHeader) + "\r\n" +
                              "2026-12-23 15:42:07,en,60,10.99,3,a.zifron-replay\r\n" + "not a row at all\r\n" +
                              "2026-12-23 16:00:00,en,60,abc,,b\r\n" +
                              "2026-12-23 17:00:00,en,60,9.50,,c.zifron-replay\n";
    std::ofstream(csv, std::ios::binary) << whole << "2026-12-23 18:00:00,en,6";  // killed in the middle
    auto rows = replay::ReadHistory(ReadWholeFile(csv));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].average, "9.50");
    EXPECT_FALSE(rows[0].atPause || rows[1].atPause);
    std::string error;
    ASSERT_TRUE(replay::AddHistoryRow(csv.string(), {"2026-12-24 10:00:00", "en", 1, "50.00", 0, "d", true}, error));
    EXPECT_EQ(ReadWholeFile(csv), whole + "2026-12-24 10:00:00,en,1,50.00,,d,pause\r\n");
    rows = replay::ReadHistory(ReadWholeFile(csv));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[2].atPause);
}

// Each line alone: only one that reads whole as a game's row is taken.
TEST(History, OnlyLinesThatReadAsAGameAreTaken) {
    struct Case {
        const char* line;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"2026-12-31 23:59:60,en,60,9.00,10,r", true},
        {"2026-01-01 00:00:00,de,0,,,r", true},
        {"2026-12-23 10:00:00,en,-1,9.00,,r", false},
        {"2026-12-23 10:00:00,en,60,9.00,-1,r", false},
        {"2026-13-01 10:00:00,en,60,9.00,,r", false},
        {"2026-12-32 10:00:00,en,60,9.00,,r", false},
        {"2026-12-23 24:00:00,en,60,9.00,,r", false},
        {"2026-12-23 10:60:00,en,60,9.00,,r", false},
        {"2026-12-23 10:00:61,en,60,9.00,,r", false},
        {"2026-12-23 10:00:00x,en,60,9.00,,r", false},
        {"2026-12-23 10:00:00,en,60,-1.00,,r", false},
        {"2026-12-23 10:00:00,en,60,9.00,,r,pause", true},
        {"2026-12-23 10:00:00,en,60,9.00,,r,last solve", true},
        {"2026-12-23 10:00:00,en,60,9.00,,r,extra", false},
        {"2026-12-23 10:00:00,en,60,9.00,,r,pause,extra", false},
        {"2026-12-23 10:00:00,en,60,9.00,,\"not closed", false},
    };
    for (const Case& c : cases) {
        const auto rows = replay::ReadHistory(std::string(c.line) + "\r\n");
        EXPECT_EQ(rows.size(), c.taken ? 1u : 0u) << c.line;
    }
}

TEST(History, FiguresAreOfTheLastTenAndOfAll) {
    std::vector<HistoryRow> rows;
    for (int i = 0; i < 14; ++i) {
        // 14 games: 4 old fast ones (1..4 s), then ten slower (20..29 s), and one given up unsolved.
        const double seconds = i < 4 ? i + 1 : 16 + i;
        char average[16];
        std::snprintf(average, sizeof average, "%.2f", seconds);
        rows.push_back({"2026-12-" + std::to_string(10 + i) + " 12:00:00", "en", 60, average, 0, "r"});
    }
    rows.push_back({"2026-12-30 12:00:00", "en", 0, "", 0, "r"});
    const auto f = replay::Figures(rows);
    EXPECT_DOUBLE_EQ(*f.bestAll, 1.0);
    EXPECT_DOUBLE_EQ(*f.bestLast10, 20.0);
    EXPECT_DOUBLE_EQ(*f.medianLast10, 24.5);
    EXPECT_DOUBLE_EQ(*f.medianAll, 22.5);
    const std::string report = replay::HistoryReport(rows);
    EXPECT_NE(report.find("Best average:   last 10 20.00 s, all 15 games 1.00 s"), std::string::npos) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + 10 + 2) << report;  // the last ten games
    EXPECT_EQ(report.find("rank"), std::string::npos) << "games without a rank show none";
    EXPECT_EQ(replay::HistoryReport({}), "No games in the history yet.\n");

    // Games ended at the pause are listed, and counted in no figure.
    rows.push_back({"2026-12-31 12:00:00", "en", 2, "0.50", 0, "p", true});
    rows.push_back({"2026-12-31 13:00:00", "en", 3, "0.60", 0, "q", true});
    const auto withPaused = replay::Figures(rows);
    EXPECT_DOUBLE_EQ(*withPaused.bestAll, 1.0);
    EXPECT_DOUBLE_EQ(*withPaused.bestLast10, 20.0);
    EXPECT_DOUBLE_EQ(*withPaused.medianLast10, 24.5);
    const std::string reported = replay::HistoryReport(rows);
    EXPECT_NE(reported.find(" 0.50 s  at pause  p\n"), std::string::npos) << reported;
    EXPECT_NE(reported.find("all 15 games 1.00 s\n"), std::string::npos) << reported;
    EXPECT_NE(reported.find("Not counted: 2 ended at the pause.\n"), std::string::npos) << reported;
    const std::vector<HistoryRow> onlyPaused(rows.end() - 2, rows.end());
    const std::string pausedReport = replay::HistoryReport(onlyPaused);
    EXPECT_NE(pausedReport.find("at pause  q\n"), std::string::npos) << pausedReport;
    EXPECT_NE(pausedReport.find("Best average:   last 10 -, all 0 games -"), std::string::npos) << pausedReport;
}

// What a chart's text says, and where: each <text> with its x, anchor and size.
struct ChartText {
    double x;
    std::string anchor, text;
    double size;
};

std::vector<ChartText> Texts(const std::string& svg) {
    std::vector<ChartText> texts;
    const auto attribute = [](const std::string& tag, const std::string& name) {
        const std::size_t at = tag.find(" " + name + "=\"");
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + name.size() + 3;
        return tag.substr(from, tag.find('"', from) - from);
    };
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const std::size_t close = svg.find('>', at), end = svg.find("</text>", at);
        const std::string tag = svg.substr(at, close - at);
        const std::string size = attribute(tag, "font-size");
        const std::string x = attribute(tag, "x");
        texts.push_back({x.empty() ? -1 : std::stod(x), attribute(tag, "text-anchor"),
                         svg.substr(close + 1, end - close - 1), size.empty() ? 12 : std::stod(size)});
    }
    return texts;
}

bool Says(const std::vector<ChartText>& texts, const std::string& what) {
    return std::any_of(texts.begin(), texts.end(), [&](const ChartText& t) { return t.text == what; });
}

// The seconds on the chart's axis, smallest first.
std::vector<double> SecondsShown(const std::vector<ChartText>& texts) {
    std::vector<double> seconds;
    for (const ChartText& t : texts) {
        if (t.anchor == "end" && !t.text.empty() && t.text.find_first_not_of("0123456789.") == std::string::npos) {
            seconds.push_back(std::stod(t.text));
        }
    }
    return seconds;
}

std::vector<HistoryRow> Games(const std::vector<std::pair<std::string, std::string>>& games, bool atPause = false) {
    std::vector<HistoryRow> rows;
    for (const auto& [date, average] : games) rows.push_back({date, "en", 60, average, 0, "r", atPause});
    return rows;
}

// The chart at the widths it is drawn at: its axes fit the games shown, its
// ticks fall on round times, whatever the width its text is of one size and
// lies within it, and games ended at the pause are drawn off the line.
TEST(History, TheChartFitsItsGames) {
    const auto evening =
        Games({{"2026-12-23 19:04:00", "21.00"}, {"2026-12-23 19:20:00", "7.20"}, {"2026-12-23 19:35:00", "12.10"}});
    const auto days = Games({{"2026-12-20 10:00:00", "14.00"},
                             {"2026-12-21 18:30:00", "9.00"},
                             {"2026-12-24 08:15:00", "11.50"},
                             {"2026-12-26 21:00:00", "8.25"}});
    auto mixed = days;
    for (const HistoryRow& row : Games({{"2026-12-22 12:00:00", "4.00"}, {"2026-12-25 12:00:00", "30.00"}}, true)) {
        mixed.push_back(row);
    }
    const auto paused = Games({{"2026-12-22 12:00:00", "4.00"}, {"2026-12-22 12:10:00", "6.00"}}, true);
    const auto months =
        Games({{"2026-01-10 10:00:00", "20.00"}, {"2026-06-02 10:00:00", "15.00"}, {"2026-12-30 10:00:00", "11.00"}});
    const auto one = Games({{"2026-12-23 19:04:00", "10.99"}});
    const auto slow = Games({{"2026-12-20 10:00:00", "150.00"}, {"2026-12-22 10:00:00", "220.00"}});
    const auto unsolved = Games({{"2026-12-23 19:04:00", ""}}, true);
    struct Case {
        const char* what;
        std::vector<HistoryRow> rows;
        double lowest, highest;  // of the seconds axis
        std::vector<std::string> said;
        int finished, atPause;  // points drawn
    };
    const std::vector<Case> cases = {
        {"one evening",
         evening,
         0,
         25,
         {"19:10", "19:30", "2026-12-23", "top ten cut-off 205.00 s, above the chart"},
         3,
         0},
        {"some days", days, 0, 16, {"12-21", "12-23", "2026"}, 4, 0},
        {"days and pauses", mixed, 0, 40, {"12-21", "2026", "finished", "ended at the pause"}, 4, 2},
        {"only pauses", paused, 0, 7, {"12:00", "12:10", "2026-12-22", "ended at the pause"}, 0, 2},
        {"months", months, 0, 25, {"2026-01", "2026-07", "2027-01"}, 3, 0},
        {"one game", one, 9, 13, {"00:00", "12:00", "2026-12-23", "2026-12-24"}, 1, 0},
        {"slow games", slow, 140, 240, {"top ten cut-off 205.00 s"}, 2, 0},
        {"nothing solved", unsolved, 0, 0, {"no task solved yet", "top ten cut-off 205.00 s"}, 0, 0},
        {"none", {}, 0, 0, {"no games yet", "top ten cut-off 205.00 s"}, 0, 0},
    };
    for (const Case& c : cases) {
        for (const int width : {320, 800}) {
            const std::string svg = replay::HistoryChart(c.rows, {205, "top ten cut-off"}, width);
            const std::string at = std::string(c.what) + " at " + std::to_string(width) + "\n" + svg;
            ASSERT_EQ(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\""), 0u)
                << at;
            const auto texts = Texts(svg);
            for (const std::string& said : c.said) EXPECT_TRUE(Says(texts, said)) << said << " in " << at;
            EXPECT_EQ(svg.find("1970"), std::string::npos) << at;
            EXPECT_EQ(Says(texts, "finished"), c.finished && c.atPause) << at;
            EXPECT_EQ(Says(texts, "no games yet"), c.rows.empty()) << at;
            const auto seconds = SecondsShown(texts);
            if (c.highest > 0) {
                ASSERT_GE(seconds.size(), 3u) << at;
                EXPECT_GE(seconds.front(), c.lowest) << at;
                EXPECT_LE(seconds.back(), c.highest) << at;
            } else {
                EXPECT_TRUE(seconds.empty()) << at;
            }
            EXPECT_EQ(svg.find("stroke-dasharray") != std::string::npos, c.what == std::string("slow games")) << at;
            // Clock ticks on the quarter hour at the least.
            for (const ChartText& t : texts) {
                if (t.text.size() == 5 && t.text[2] == ':') {
                    EXPECT_EQ(std::stoi(t.text.substr(3)) % 5, 0) << at;
                }
            }
            const auto count = [&svg](const std::string& what) {
                std::size_t n = 0;
                for (auto i = svg.find(what); i != std::string::npos; i = svg.find(what, i + 1)) ++n;
                return n;
            };
            // Each game a dot, and one of each kind in the legend when there are both.
            const std::size_t legend = c.atPause ? 1 : 0;
            EXPECT_EQ(count("fill=\"#2060c0\"/>"), c.finished + (c.finished ? legend : 0)) << at;
            EXPECT_EQ(count("fill=\"white\" stroke"), c.atPause + legend) << at;
            const std::size_t polyline = svg.find("<polyline points=\"");
            EXPECT_EQ(polyline != std::string::npos, c.finished > 0) << at;
            if (polyline != std::string::npos) {
                const std::string points = svg.substr(polyline, svg.find('"', polyline + 18) - polyline);
                EXPECT_EQ(std::count(points.begin(), points.end(), ','), c.finished) << at;
            }
            // Text of 12 px at any width (the title no smaller than that), inside the chart.
            for (const ChartText& t : texts) {
                EXPECT_GE(t.size, 12) << t.text << " in " << at;
                const double half = static_cast<double>(t.text.size()) * t.size * 0.3;
                const double from = t.anchor == "middle" ? t.x - half : t.anchor == "end" ? t.x - 2 * half : t.x;
                if (t.x >= 0) {
                    EXPECT_TRUE(from >= 0 && from + 2 * half <= width) << t.text << " in " << at;
                }
            }
        }
    }
    // Drawn where it is looked at, the chart is no smaller than its text needs.
    EXPECT_NE(replay::HistoryChart(days, {205, "top ten cut-off"}, 800, 300).find(" height=\"300\""),
              std::string::npos);
    EXPECT_NE(replay::HistoryChart(days, {205, "top ten cut-off"}, 800, 100).find(" height=\"240\""),
              std::string::npos);
    EXPECT_EQ(replay::HistoryChart(days, {205, "top ten cut-off"}, 10)
                  .rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\"", 0),
              0u);
}

// Whatever the file holds, the chart's figures are finite and few, and the
// report gives each row one line.
TEST(History, HostileValuesDrawASaneChartAndOneLineARow) {
    struct Case {
        const char* what;
        std::vector<std::string> averages;
        double cutoff;
    };
    const std::vector<Case> cases = {
        {"the largest double", {"1.7e308", "3.00"}, 205},
        {"all zero", {"0", "0.00"}, 0},
        {"a cut-off of no number", {"2.00"}, std::nan("")},
        {"a huge cut-off", {"2.00"}, 1e300},
        {"a negative cut-off", {"2.00"}, -5},
    };
    for (const Case& c : cases) {
        std::vector<HistoryRow> rows;
        for (const std::string& average : c.averages) {
            rows.push_back({"2026-12-24 10:00:00", "en", 60, average, 0, "r"});
        }
        const std::string svg = replay::HistoryChart(rows, {c.cutoff, "cut-off"});
        EXPECT_EQ(svg.find("nan"), std::string::npos) << c.what;
        EXPECT_EQ(svg.find("inf"), std::string::npos) << c.what;
        EXPECT_LT(svg.size(), 8000u) << c.what;
    }
    const std::string longName(300, 'x');
    const std::vector<HistoryRow> rows = {{"2026-12-24 10:00:00", "en", 60, "2.00", 0, longName},
                                          {"2026-12-24 11:00:00", "en\x1b[2J\n", 60, "2.00", 0, "b\rc"}};
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    const std::string report = replay::HistoryReport(rows);
    EXPECT_EQ(lines(report), 5) << report;
    EXPECT_NE(report.find(longName + "\n"), std::string::npos);
    EXPECT_NE(report.find("en\\x1b[2J\\x0a"), std::string::npos) << report;
    EXPECT_NE(report.find("b\\x0dc\n"), std::string::npos) << report;
}

// Two windows ending games at once: every line arrives whole.
TEST(History, TwoWritersAtOnceLoseNoLine) {
    Scratch dir;
    const std::string csv = (dir.Path() / "history.csv").string();
    constexpr int kEach = 200;
    auto writer = [&csv](const char* language) {
        std::string error;
        for (int i = 0; i < kEach; ++i) {
            EXPECT_TRUE(replay::AddHistoryRow(csv, {"2026-12-24 10:00:00", language, i, "1.00", 0, "r"}, error))
                << error;
        }
    };
    std::thread de(writer, "de"), en(writer, "en");
    de.join();
    en.join();
    const std::string text = ReadWholeFile(csv);
    EXPECT_EQ(text.rfind(replay::kHistoryHeader, 0), 0u);
    const auto rows = replay::ReadHistory(text);
    EXPECT_EQ(rows.size(), 2u * kEach);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * kEach + 1);
}

// A link planted where the file goes is replaced, never written through, and
// a failed write leaves no file behind.
TEST(History, AFileWrittenWholeNeverFollowsALink) {
    Scratch dir;
    const fs::path other = dir.Path() / "other", svg = dir.Path() / "history.svg";
    std::ofstream(other) << "someone else's";
    fs::create_symlink(other, svg);
    fs::create_symlink(other, dir.Path() / "history.svg.tmp");
    std::string error;
    ASSERT_TRUE(host::WriteFileAtomically(svg.string(), "<svg/>", error)) << error;
    EXPECT_EQ(ReadWholeFile(other), "someone else's");
    EXPECT_FALSE(fs::is_symlink(svg));
    EXPECT_EQ(ReadWholeFile(svg), "<svg/>");
    fs::create_directory(dir.Path() / "taken");
    EXPECT_FALSE(host::WriteFileAtomically((dir.Path() / "taken").string(), "x", error));
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) files += entry.path().filename() != "taken";
    EXPECT_EQ(files, 3u);  // other, history.svg and the planted link
    fs::remove(dir.Path() / "history.svg.tmp");
    const fs::path csv = dir.Path() / "history.csv";
    fs::create_symlink(other, csv);
    EXPECT_FALSE(replay::AddHistoryRow(csv.string(), {"2026-12-24 10:00:00", "en", 1, "1.00", 0, "r"}, error));
    EXPECT_EQ(ReadWholeFile(other), "someone else's");
}

std::string ReplayOf(int rank, const std::string& name, const std::string& average) {
    replay::Replay r;
    r.program = "1.0.0";
    r.pictures = "0000000000000000";
    r.end = {1, 1, "rank " + std::to_string(rank) + " name " + replay::Quoted(name) + " average " + average,
             std::nullopt};
    return replay::WriteReplay(r);
}

TEST(Keeper, KeepsTheNewestHundredAndThoseOfTheTopTen) {
    Scratch dir;
    const fs::path replays = dir.Path() / "replays";
    fs::create_directories(replays);
    // 120 games, a second apart; games 3 and 7 are in the list now, game 5
    // was once (same name, another time), game 9 has an unreadable end.
    std::time_t when = 1'800'000'000;
    for (int game = 1; game <= 120; ++game, ++when) {
        const std::string name = replay::ReplayFileName(replays, when);
        std::string text =
            ReplayOf(game == 5 ? 2 : game % 10 + 1, "P" + std::to_string(game), game == 5 ? "9.00" : "12.34");
        if (game == 9) text = "damaged";
        std::ofstream(replays / name) << text;
    }
    std::ofstream(replays / "notes.txt") << "not a replay";
    // The program's side tells which results are in its list: here P3, P7 and P5 at 9.01 s.
    const std::set<std::string> listed = {"rank 4 name \"P3\" average 12.34", "rank 8 name \"P7\" average 12.34",
                                          "rank 2 name \"P5\" average 9.01"};
    replay::PruneReplays(replays, replay::kReplaysKept,
                         [&listed](std::string_view result) { return listed.count(std::string(result)) > 0; });
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(replays)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left.size(), 100u + 2 + 1);
    EXPECT_TRUE(left.count("notes.txt"));
    // The oldest of the newest hundred is game 21.
    std::size_t kept = 0;
    for (int game = 1; game <= 120; ++game) {
        std::time_t at = 1'800'000'000 + game - 1;
        std::tm local{};
        localtime_r(&at, &local);
        char stem[32];
        std::strftime(stem, sizeof stem, "%Y-%m-%d_%H-%M-%S", &local);
        const bool there = left.count(std::string(stem) + replay::kReplayExtension) > 0;
        kept += there;
        EXPECT_EQ(there, game > 20 || game == 3 || game == 7) << "game " << game;
    }
    EXPECT_EQ(kept, 102u);
}

TEST(Keeper, TwoGamesInOneSecondGetTwoNamesAndTheNewerStays) {
    Scratch dir;
    const fs::path replays = dir.Path() / "replays";
    fs::create_directories(replays);
    const std::string first = replay::ReplayFileName(replays, 1'800'000'000);
    std::ofstream(replays / first) << ReplayOf(0, "", "1.00");
    const std::string second = replay::ReplayFileName(replays, 1'800'000'000);
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.ends_with("-2.zifron-replay")) << second;
    std::ofstream(replays / second) << ReplayOf(0, "", "1.00");
    replay::PruneReplays(replays, 1, [](std::string_view) { return false; });
    EXPECT_FALSE(fs::exists(replays / first));
    EXPECT_TRUE(fs::exists(replays / second));
}

}  // namespace

namespace {

// A game kept adds its history line, names it, and keeps the replays pruned;
// a history that cannot be written still keeps the replay and says why.
TEST(Keeper, AGameKeptIsInTheHistoryAndThePruneFollows) {
    Scratch dir;
    const fs::path replays = dir.Path() / "replays";
    fs::create_directories(replays);
    std::time_t when = 1'800'000'000;
    const std::string oldest = replay::ReplayFileName(replays, when);
    for (std::size_t game = 0; game < replay::kReplaysKept; ++game, ++when) {
        std::ofstream(replays / replay::ReplayFileName(replays, when)) << ReplayOf(0, "", "1.00");
    }
    const auto read = replay::ReadReplay(ReplayOf(1, "NEW", "2.00"));
    ASSERT_TRUE(read.replay) << read.error;
    std::string error;
    const std::string name = replay::KeepGame(dir.Path(), *read.replay, when, {"", "en", 60, "2.00", 1, ""}, {}, error);
    ASSERT_NE(name, "") << error;
    EXPECT_EQ(error, "");
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(replays)) left += entry.is_regular_file();
    EXPECT_EQ(left, replay::kReplaysKept);
    EXPECT_TRUE(fs::exists(replays / name));
    EXPECT_FALSE(fs::exists(replays / oldest));
    const auto rows = replay::ReadHistory(ReadWholeFile(dir.Path() / "history.csv"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].replay, name);
    EXPECT_EQ(rows[0].rank, 1);

    fs::remove(dir.Path() / "history.csv");
    fs::create_directory(dir.Path() / "history.csv");
    error.clear();
    const std::string kept =
        replay::KeepGame(dir.Path(), *read.replay, when + 1, {"", "en", 60, "2.00", 1, ""}, {}, error);
    EXPECT_TRUE(fs::exists(replays / kept)) << error;
    EXPECT_EQ(error.rfind("history: ", 0), 0u) << error;
}

}  // namespace
