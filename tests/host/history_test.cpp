#include "host/replay/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "host/replay/keeper.h"

namespace {

namespace fs = std::filesystem;
using host::replay::HistoryRow;

// Owns a directory under the system's temporary path from construction to destruction. Copying is
// deleted because two owners would both remove the same directory. The random number in the name
// keeps test processes running at the same time out of each other's files.
class Scratch {
public:
    Scratch() : path_(fs::temp_directory_path() / ("zifron-history-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path_);
    }
    ~Scratch() {
        // The overload taking an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    [[nodiscard]] const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Binary mode keeps "\r\n" as it is on disk, so line ends can be compared too. A file that can't
// be opened reads as an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(History, RowsGoToTheFileWholeAndReadBack) {
    Scratch dir;
    const std::string csv = (dir.Path() / "history.csv").string();
    // The second row holds the awkward values: no average, rank 0, and a name with a comma and
    // quotes, which must be wrapped in quotes with its inner ones doubled.
    const std::vector<HistoryRow> rows = {
        {"2026-12-23 15:42:07", "en", 60, "10.99", 3, "2026-12-23_15-42-07.zifron-replay"},
        {"2026-12-24 09:00:00", "de", 12, "", 0, "odd, \"quoted\" name.zifron-replay"},
    };
    std::string error;
    for (const HistoryRow& row : rows) ASSERT_TRUE(host::replay::AddHistoryRow(csv, row, error)) << error;
    const std::string text = Read(csv);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), host::replay::kHistoryHeader);
    EXPECT_NE(text.find("\"odd, \"\"quoted\"\" name.zifron-replay\"\r\n"), std::string::npos) << text;
    const auto back = host::replay::ReadHistory(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].replay, rows[1].replay);
    EXPECT_EQ(back[0].rank, 3);
    EXPECT_EQ(back[1].average, "");
}

TEST(History, ADamagedFileIsReadToItsLastWholeLineAndMendedByTheNextGame) {
    Scratch dir;
    const fs::path csv = dir.Path() / "history.csv";
    const std::string whole = std::string(host::replay::kHistoryHeader) + "\r\n" +
                              "2026-12-23 15:42:07,en,60,10.99,3,a.zifron-replay\r\n" +
                              "not a row at all\r\n" + "2026-12-23 16:00:00,en,60,abc,,b\r\n" +
                              "2026-12-23 17:00:00,en,60,9.50,,c.zifron-replay\n";
    std::ofstream(csv, std::ios::binary) << whole << "2026-12-23 18:00:00,en,6";  // killed in the middle
    auto rows = host::replay::ReadHistory(Read(csv));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].average, "9.50");
    std::string error;
    ASSERT_TRUE(host::replay::AddHistoryRow(csv.string(), {"2026-12-24 10:00:00", "en", 1, "50.00", 0, "d"}, error));
    EXPECT_EQ(Read(csv), whole + "2026-12-24 10:00:00,en,1,50.00,,d\r\n");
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
    const auto f = host::replay::Figures(rows);
    EXPECT_DOUBLE_EQ(*f.bestAll, 1.0);
    EXPECT_DOUBLE_EQ(*f.bestLast10, 20.0);
    EXPECT_DOUBLE_EQ(*f.medianLast10, 24.5);
    EXPECT_DOUBLE_EQ(*f.medianAll, 22.5);
    const std::string report = host::replay::HistoryReport(rows);
    EXPECT_NE(report.find("Best average:   last 10 20.00 s, all 15 games 1.00 s"), std::string::npos) << report;
    EXPECT_EQ(host::replay::HistoryReport({}), "No games in the history yet.\n");

    const std::string svg = host::replay::HistoryChart(rows, 205);
    EXPECT_NE(svg.find("top ten cut-off 205.00 s"), std::string::npos);
    EXPECT_NE(svg.find(">2026-12-10<"), std::string::npos);  // the first date labels the axis
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '<') - std::count(svg.begin(), svg.end(), '>'), 0);
}

std::string ReplayOf(int rank, const std::string& name, const std::string& average) {
    host::replay::Replay r;
    r.program = "1.0.0";
    r.pictures = "0000000000000000";
    r.end = {1, 1, host::replay::GameResult{2, 60, average, rank, name}, std::nullopt};
    return host::replay::WriteReplay(r);
}

TEST(Keeper, KeepsTheNewestHundredAndThoseOfTheTopTen) {
    Scratch dir;
    const fs::path replays = dir.Path() / "replays";
    fs::create_directories(replays);
    // 120 games, a second apart; games 3 and 7 are in the list now, game 5
    // was once (same name, another time), game 9 has an unreadable end.
    std::time_t when = 1'800'000'000;
    for (int game = 1; game <= 120; ++game, ++when) {
        const std::string name = host::replay::ReplayFileName(replays, when);
        std::string text = ReplayOf(game == 5 ? 2 : game % 10 + 1, "P" + std::to_string(game), game == 5 ? "9.00" : "12.34");
        if (game == 9) text = "damaged";
        std::ofstream(replays / name) << text;
    }
    std::ofstream(replays / "notes.txt") << "not a replay";
    const host::replay::TopTen topTen = {{"P3", "12.34"}, {"P7", "12.34"}, {"P5", "9.01"}};
    host::replay::PruneReplays(replays, host::replay::kReplaysKept, topTen);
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
        const bool there = left.count(std::string(stem) + host::replay::kReplayExtension) > 0;
        kept += there;
        EXPECT_EQ(there, game > 20 || game == 3 || game == 7) << "game " << game;
    }
    EXPECT_EQ(kept, 102u);
}

TEST(Keeper, TwoGamesInOneSecondGetTwoNamesAndTheNewerStays) {
    Scratch dir;
    const fs::path replays = dir.Path() / "replays";
    fs::create_directories(replays);
    const std::string first = host::replay::ReplayFileName(replays, 1'800'000'000);
    std::ofstream(replays / first) << ReplayOf(0, "", "1.00");
    const std::string second = host::replay::ReplayFileName(replays, 1'800'000'000);
    EXPECT_NE(first, second);
    EXPECT_TRUE(second.ends_with("-2.zifron-replay")) << second;
    std::ofstream(replays / second) << ReplayOf(0, "", "1.00");
    host::replay::PruneReplays(replays, 1, {});
    EXPECT_FALSE(fs::exists(replays / first));
    EXPECT_TRUE(fs::exists(replays / second));
}

}  // namespace
