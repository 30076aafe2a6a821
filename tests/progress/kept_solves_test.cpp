// Games played and kept as the window keeps them: the solves kept as each game
// ends against what its replay gives when played back, and --history's lines
// and chart from them.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/recorded_run.h"
#include "app/solves_kept.h"
#include "frame/main_sequence.h"
#include "machine/machine.h"
#include "progress/progress.h"
#include "replay/recorder.h"
#include "support/game_player.h"
#include "support/run_zifron.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PlayDirectory;
using testing_support::Player;

// Three cells off any line before the first solve: a wrong pick.
const std::string kOpening = std::string(Player::kOpening) + "click 32 40\nclick 138 110\nclick 85 250\nwait 600\n";

std::time_t LocalNoon(int day) {
    std::tm t{};
    t.tm_year = 2027 - 1900;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Plays one game of `seed` in the current directory, kept as the window keeps it.
void PlayKept(std::uint32_t seed, int day) {
    Player player(kOpening);
    const machine::Settings settings;
    machine::Machine pc(settings, &player);
    machine::UseMachine use(pc);
    replay::Recorder recorder(recorded_run::ReplayStart(seed, 1.0, settings), recorded_run::Probe(), fs::path("."),
                              std::nullopt);
    recorder.clock = [day] { return LocalNoon(day); };
    recorder.onKept = [](const std::string& name) {
        std::string error;
        EXPECT_TRUE(app::KeepSolves(".", name, error)) << error;
    };
    recorded_run::RunRecorded(recorder, [seed] { return frame::RunProgram(seed); });
    EXPECT_FALSE(player.stuck) << "no line hits a target: another seed is needed";
}

// Whether every element that opens is closed in order and every attribute is quoted.
bool WellFormed(const std::string& xml) {
    std::vector<std::string> open;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        const std::size_t end = xml.find('>', at);
        if (end == std::string::npos) return false;
        const std::string tag = xml.substr(at + 1, end - at - 1);
        if (std::count(tag.begin(), tag.end(), '"') % 2) return false;
        const std::string name = tag.substr(tag[0] == '/', tag.find_first_of(" />", 1) - (tag[0] == '/'));
        if (tag[0] == '/') {
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        } else if (tag.back() != '/') {
            open.push_back(name);
        }
    }
    return open.empty();
}

TEST(KeptSolves, AsTheReplayPlaysBackAndInTheHistory) {
    PlayDirectory dir;
    dir.Enter();
    PlayKept(7, 4);
    PlayKept(5, 6);
    dir.Leave();

    const std::vector<progress::Game> kept = app::KeptSolves(dir.Path());
    ASSERT_EQ(kept.size(), 2u);
    std::vector<fs::path> replays;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "replays")) replays.push_back(entry.path());
    std::sort(replays.begin(), replays.end());
    ASSERT_EQ(replays.size(), 2u);
    int solves = 0;
    for (std::size_t g = 0; g < kept.size(); ++g) {
        SCOPED_TRACE(replays[g].filename().string());
        EXPECT_EQ(kept[g].date.substr(0, 10), g ? "2027-01-06" : "2027-01-04");
        const auto verdict =
            testing_support::RunCaptured({ZIFRON_BINARY, "--verify", replays[g].string(), "--json"}, dir.Path());
        const auto json = nlohmann::json::parse(verdict.out);
        ASSERT_TRUE(json["consistent"].get<bool>()) << verdict.out;
        const auto& played = json["results"].back()["solves"];
        ASSERT_EQ(played.size(), kept[g].solves.size());
        EXPECT_GT(played.size(), 20u);
        EXPECT_EQ(kept[g].solves[0].wrongBefore, 1);
        for (std::size_t i = 0; i < played.size(); ++i) {
            const progress::Solve& s = kept[g].solves[i];
            EXPECT_EQ(s.target, played[i]["target"].get<int>());
            EXPECT_EQ(s.digits, (played[i]["digits"].get<std::array<int, 3>>()));
            EXPECT_EQ(std::string(1, s.sign), played[i]["sign"].get<std::string>());
            EXPECT_DOUBLE_EQ(s.seconds, played[i]["seconds"].get<double>());
            EXPECT_EQ(static_cast<std::size_t>(s.wrongBefore), played[i]["wrongPicks"].size());
        }
        solves += static_cast<int>(played.size());
    }
    const progress::Progress p = progress::Measured(kept);
    EXPECT_EQ(p.recent.games, 2);
    EXPECT_LE(p.recent.all.solves, solves);
    EXPECT_EQ(p.recent.wrongPicks, 2);

    const auto history = testing_support::RunCaptured({ZIFRON_BINARY, "--history"}, dir.Path());
    EXPECT_EQ(history.exitCode, 0) << history.err;
    EXPECT_NE(history.out.find("What holds you back:\n  In the last four weeks: 2 games, "), std::string::npos)
        << history.out;
    EXPECT_NE(history.out.find("Wrong picks: 1.0 a game."), std::string::npos) << history.out;
    const std::string svg = testing_support::ReadWholeFile(dir.Path() / "history.svg");
    EXPECT_TRUE(WellFormed(svg)) << svg;
    EXPECT_EQ(svg.find("<svg"), 0u);
    EXPECT_NE(svg.find("Average time per task"), std::string::npos);
    EXPECT_NE(svg.find("Seconds a sum, by table, sign and target"), std::string::npos);
    EXPECT_NE(svg.find("<g transform=\"translate(0 "), std::string::npos);
    int bars = 0;
    for (std::size_t at = svg.find("class=\"bar\""); at != std::string::npos; at = svg.find("class=\"bar\"", at + 1))
        ++bars;
    EXPECT_GE(bars, 10);  // the tables, both signs and the ranges that had solves
}

TEST(KeptSolves, TheChartAloneIsWellFormedWithNothingToShow) {
    const std::string empty = progress::Chart(progress::Measured({}));
    EXPECT_TRUE(WellFormed(empty));
    EXPECT_NE(empty.find("no sums of recent games yet"), std::string::npos);
    EXPECT_TRUE(WellFormed(app::Stacked(empty, empty)));
}

}  // namespace
