// What --verify --json says decided a game, against the game as it ran: a
// scripted game with wrong picks and solves, its state lines at each solve
// beside the facts the replay of it gives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_zifron.h"

namespace {

using nlohmann::json;
using testing_support::Lines;
using testing_support::PlayDirectory;
using testing_support::RunZifron;

struct Cell {
    int column, row;
};
using Three = std::array<Cell, 3>;

// Through the title into a game; the click that starts it is not a press on the board.
const std::string kStart = "wait 3000\nclick 320 105\nwait 2000\nclick 100 100\nwait 500\n";
// The pause button, N: the game is given up; then the window is closed.
const std::string kGiveUp = "click 590 450\nwait 1000\nkey n\nwait 1500\nquit\n";
const std::vector<std::string> kRun = {"--seed", "11", "--clock", "08:30:00"};

std::string Clicks(const Three& cells) {
    std::string script;
    for (const Cell& c : cells) {
        script += "click " + std::to_string((c.column - 1) * 53 + 32) + " " + std::to_string((c.row - 1) * 70 + 40) +
                  "\nwait 100\n";
    }
    return script + "wait 400\nstate\n";
}

int Digit(const json& state, const Cell& c) { return state["board"][c.column - 1][c.row - 1].get<int>(); }

// The targets a line hits: first times second, plus or minus the third.
int Hits(const json& state, const Three& cells) {
    const int product = Digit(state, cells[0]) * Digit(state, cells[1]), third = Digit(state, cells[2]);
    int hits = 0;
    for (const json& t : state["targets"]) hits += t == product + third || t == product - third;
    return hits;
}

std::vector<Three> Lines3() {
    std::vector<Three> lines;
    const int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int c = 1; c <= 7; ++c) {
        for (int r = 1; r <= 6; ++r) {
            for (const auto& d : directions) {
                const int c3 = c + 2 * d[0], r3 = r + 2 * d[1];
                if (c3 < 1 || c3 > 7 || r3 < 1 || r3 > 6) continue;
                lines.push_back({Cell{c, r}, Cell{c + d[0], r + d[1]}, Cell{c3, r3}});
                lines.push_back({Cell{c3, r3}, Cell{c + d[0], r + d[1]}, Cell{c, r}});
            }
        }
    }
    return lines;
}

Three LineHitting(const json& state, int hits) {
    for (const Three& line : Lines3()) {
        if (Hits(state, line) == hits) return line;
    }
    throw std::runtime_error("no line hits " + std::to_string(hits) + " targets");
}

json Pick(const json& state, const Three& cells, bool line) {
    json out{{"cells", json::array()}, {"digits", json::array()}, {"line", line}};
    for (const Cell& c : cells) {
        out["cells"].push_back({c.column, c.row});
        out["digits"].push_back(Digit(state, c));
    }
    return out;
}

std::vector<json> States(const std::string& err) {
    std::vector<json> states;
    for (const std::string& line : Lines(err)) {
        if (line.starts_with("{")) states.push_back(json::parse(line));
    }
    return states;
}

TEST(GameFacts, EachSolveAsTheGameCountedIt) {
    PlayDirectory directory;
    // Each round: three cells that are no line, a line that hits nothing, then one that hits one target.
    const Three notALine{Cell{5, 6}, Cell{7, 6}, Cell{6, 4}};
    std::string script = kStart + "state\n";
    std::vector<Three> clicked;
    for (int round = 0; round < 3; ++round) {
        const auto run = RunZifron(directory.Path(), script + "quit\n", kRun);
        const std::vector<json> states = States(run.err);
        ASSERT_FALSE(states.empty()) << run.err;
        for (const Three& pick : {notALine, LineHitting(states.back(), 0), LineHitting(states.back(), 1)}) {
            script += Clicks(pick);
            clicked.push_back(pick);
        }
    }
    std::vector<std::string> record = kRun;
    record.insert(record.end(), {"--record", "game.zifron-replay"});
    const auto played = RunZifron(directory.Path(), script + kGiveUp, record);
    ASSERT_EQ(played.exitCode, 255) << played.err;
    const std::vector<json> states = States(played.err);
    ASSERT_EQ(states.size(), 1 + clicked.size());

    const auto verified = RunZifron(directory.Path(), "", {"--verify", "--json", "game.zifron-replay"});
    ASSERT_EQ(verified.exitCode, 0) << verified.out;
    const json results = json::parse(verified.out)["results"];
    ASSERT_EQ(results.size(), 1u);
    const json& game = results[0];

    std::string deal;
    for (const json& column : states[0]["board"]) {
        for (const json& digit : column) deal += std::to_string(digit.get<int>());
    }
    for (const json& target : states[0]["targets"]) deal += " " + target.dump();
    EXPECT_EQ(game["deal"], deal);

    json solves = json::array();
    std::int64_t lastSolve = 0;
    for (std::size_t round = 0; round < 3; ++round) {
        const json& before = states[3 * round + 2];
        const json& after = states[3 * round + 3];
        ASSERT_EQ(after["solvedCount"], round + 1) << after.dump();
        int target = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            if (before["targets"][k] != after["targets"][k]) target = before["targets"][k];
        }
        const Three& line = clicked[3 * round + 2];
        const json pick = Pick(before, line, true);
        const int product = pick["digits"][0].get<int>() * pick["digits"][1].get<int>();
        const std::int64_t ticks = after["lastSolveTicks"].get<std::int64_t>() - lastSolve;
        lastSolve = after["lastSolveTicks"];
        solves.push_back(
            {{"target", target},
             {"digits", pick["digits"]},
             {"sign", product + pick["digits"][2].get<int>() == target ? "+" : "-"},
             {"ticks", ticks},
             {"seconds", std::round(static_cast<double>(ticks) / 18.2 * 100) / 100},
             {"wrongPicks", {Pick(before, clicked[3 * round], false), Pick(before, clicked[3 * round + 1], true)}}});
    }
    ASSERT_EQ(game["solves"].size(), 3u) << game.dump();
    for (std::size_t i = 0; i < 3; ++i) {
        json got = game["solves"][i];
        EXPECT_NEAR(got["seconds"].get<double>(), solves[i]["seconds"].get<double>(), 0.0051) << got.dump();
        got["seconds"] = solves[i]["seconds"];
        EXPECT_EQ(got, solves[i]);
    }
    EXPECT_EQ(game["wrongPicksAfter"], json::array());

    // Every press, in order: the picks, then the pause button; each no later than the state after it.
    const json& presses = game["presses"];
    ASSERT_EQ(presses.size(), 3 * clicked.size() + 1) << presses.dump();
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const json cell =
            i + 1 == presses.size() ? json{12, 7} : json{clicked[i / 3][i % 3].column, clicked[i / 3][i % 3].row};
        EXPECT_EQ(json({presses[i][0], presses[i][1]}), cell) << i;
        if (i > 0) {
            EXPECT_GE(presses[i][2], presses[i - 1][2]) << i;
        }
        if (i + 1 < presses.size()) {
            const json& next = states[i / 3 + 1];
            EXPECT_LE(presses[i][2].get<std::int64_t>(),
                      next["ticks"].get<std::int64_t>() - next["startTicks"].get<std::int64_t>());
        }
    }
}

// A deal with a line whose sum is one target and whose difference another.
TEST(GameFacts, OnePickThatSolvesTwoTargets) {
    PlayDirectory directory;
    const std::vector<std::string> run = {"--seed", "2", "--clock", "08:30:00", "--record", "game.zifron-replay"};
    const auto start = RunZifron(directory.Path(), kStart + "state\nquit\n", run);
    ASSERT_EQ(States(start.err).size(), 1u) << start.err;
    const json before = States(start.err)[0];
    const Three line = LineHitting(before, 2);
    const auto played = RunZifron(directory.Path(), kStart + Clicks(line) + kGiveUp, run);
    const std::vector<json> states = States(played.err);
    ASSERT_EQ(states.size(), 1u) << played.err;
    const json& after = states[0];
    ASSERT_EQ(after["solvedCount"], 2);

    const auto verified = RunZifron(directory.Path(), "", {"--verify", "--json", "game.zifron-replay"});
    ASSERT_EQ(verified.exitCode, 0) << verified.out;
    const json solves = json::parse(verified.out)["results"][0]["solves"];
    ASSERT_EQ(solves.size(), 2u) << solves.dump();
    // In the order of the target slots, the sum's and the difference's each with its own time.
    const json digits = Pick(before, line, true)["digits"];
    const int product = digits[0].get<int>() * digits[1].get<int>();
    std::vector<int> hit;
    for (std::size_t k = 0; k < 5; ++k) {
        if (before["targets"][k] != after["targets"][k]) hit.push_back(before["targets"][k]);
    }
    ASSERT_EQ(hit.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(solves[i]["target"], hit[i]);
        EXPECT_EQ(solves[i]["digits"], digits);
        EXPECT_EQ(solves[i]["sign"], product + digits[2].get<int>() == hit[i] ? "+" : "-");
        EXPECT_EQ(solves[i]["wrongPicks"], json::array());
    }
    EXPECT_NE(solves[0]["sign"], solves[1]["sign"]);
    EXPECT_EQ(solves[0]["ticks"].get<int>() + solves[1]["ticks"].get<int>(), after["lastSolveTicks"]);
    // The second waits for the first one's beep, a tenth of a second.
    EXPECT_GE(solves[1]["ticks"], 1);
    EXPECT_LE(solves[1]["ticks"], 3);
}

}  // namespace
