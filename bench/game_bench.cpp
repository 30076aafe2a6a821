// A whole game played by a bot that reads the board and clicks a solving line
// for every task, headless: host time against the machine time the same game
// takes on the emulated 486 (speedup = machine time / host time). The pace is
// the machine time between the bot's clicks: 60 ms is as fast as a click can
// be, 800 ms is closer to a quick human. With recording, every host call is
// seen by the recorder and the game's replay and history line are written to
// disk at its end, as the desktop does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/recorded_run.h"
#include "display/pointer.h"
#include "display/vga_driver.h"
#include "fake_pictures.h"
#include "frame/game_record.h"
#include "game/board.h"
#include "game/play_loop.h"
#include "game/timing.h"
#include "images/image_loader.h"
#include "machine/machine.h"
#include "replay/observed_host.h"
#include "replay/recorder.h"
#include "runtime/random.h"

namespace {

using machine::Machine;
using machine::Nanoseconds;

struct Pick {
    int column, row;
};

// A line of three cells, in pick order, whose value is one of the targets.
std::optional<std::vector<Pick>> SolvingLine() {
    const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    for (int c = 1; c <= 7; ++c) {
        for (int r = 1; r <= 6; ++r) {
            for (const auto& step : steps) {
                const int c3 = c + 2 * step[0], r3 = r + 2 * step[1];
                if (c3 < 1 || c3 > 7 || r3 > 6) continue;
                for (const bool reversed : {false, true}) {
                    std::vector<Pick> line = {{c, r}, {c + step[0], r + step[1]}, {c3, r3}};
                    if (reversed) std::swap(line[0], line[2]);
                    const int d1 = game::Board[line[0].column][line[0].row];
                    const int d2 = game::Board[line[1].column][line[1].row];
                    const int d3 = game::Board[line[2].column][line[2].row];
                    for (int k = 1; k <= 5; ++k) {
                        if (game::targets[k] == d1 * d2 + d3 || game::targets[k] == d1 * d2 - d3) return line;
                    }
                }
            }
        }
    }
    return std::nullopt;
}

// Plays one game: the start click, then a solving line for every task, and at
// the end a name (in case the time ranks) and the answer N.
class BotHost : public machine::Host {
public:
    explicit BotHost(Nanoseconds pace) : pace_(pace) {}

    Nanoseconds Sync(Machine& m) override {
        while (!plan_.empty() && plan_.front().first <= m.Now()) {
            auto action = std::move(plan_.front().second);
            plan_.pop_front();
            action(m);
        }
        if (plan_.empty()) Plan(m);
        return plan_.empty() ? m.Now() + kPoll : plan_.front().first;
    }
    void ConsoleOutput(std::string_view) override {}

    int solves = 0;

private:
    static constexpr Nanoseconds kPoll = 20 * machine::kMillisecond;
    static constexpr Nanoseconds kHold = 60 * machine::kMillisecond;

    void Click(Nanoseconds at, int x, int y) {
        plan_.emplace_back(at, [x, y](Machine& m) {
            m.MouseTo(x, y);
            m.MouseButton(machine::Mouse::kLeft, true);
        });
        plan_.emplace_back(at + kHold, [](Machine& m) { m.MouseButton(machine::Mouse::kLeft, false); });
    }

    void Plan(Machine& m) {
        const Nanoseconds now = m.Now();
        if (!started_) {
            if (now < 300 * machine::kMillisecond) return;  // the screen is still being drawn
            Click(now, 600, 300);
            started_ = true;
            return;
        }
        const auto type = [this](Nanoseconds at, std::string_view keys) {
            plan_.emplace_back(at, [keys](Machine& pc) {
                for (const char c : keys) pc.KeyPress({0, static_cast<std::uint8_t>(c)});
            });
        };
        // The list shown after the last solve waits for a key, which then answers the question.
        if (game::gameOver) {
            if (!answered_) type(now + machine::kSecond, "n");
            answered_ = true;
            return;
        }
        if (ended_ || game::Selection.count != 0) return;
        const auto line = SolvingLine();
        if (!line) {
            // No line left: the last solve is asking for a name.
            if (!named_) type(now + machine::kSecond, "AB\r");
            named_ = true;
            return;
        }
        int free = 0;
        for (int n = 1; n <= 60; ++n) free += game::solved[n] == 0;
        Nanoseconds at = now + pace_;
        for (const Pick& p : *line) {
            Click(at, (p.column - 1) * 53 + 30, (p.row - 1) * 70 + 40);
            at += pace_ + kHold;
        }
        ++solves;
        ended_ = free == 0;
    }

    Nanoseconds pace_;
    bool started_ = false;
    bool ended_ = false;
    bool named_ = false, answered_ = false;
    std::deque<std::pair<Nanoseconds, std::function<void(Machine&)>>> plan_;
};

replay::ProgramProbe Probe() { return recorded_run::Probe(); }

void BM_WholeGame(benchmark::State& state) {
    const Nanoseconds pace = state.range(0) * machine::kMillisecond;
    const bool recording = state.range(1) != 0;
    const std::filesystem::path dataDir = std::filesystem::temp_directory_path() / "zifron-bench-replays";
    FillPictures();
    double machineSeconds = 0, hostSeconds = 0;
    int solves = 0, kept = 0;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        BotHost bot(pace);
        replay::Replay start;
        start.program = "bench";
        start.pictures = "0000000000000000";
        start.seed = seed;
        replay::Recorder recorder(start, Probe(), dataDir, std::nullopt);
        recorder.onGame = [&kept](const replay::Replay&) { ++kept; };
        replay::ObservedHost observed(bot, [&recorder](Machine& at) { recorder.AtSync(at); });
        Machine m(machine::Settings{}, recording ? static_cast<machine::Host*>(&observed) : &bot);
        machine::UseMachine use(m);
        game::gamesEnded = 0;
        runtime::Randomize(seed++);
        game::gameOver = false;
        game::buttonHeld = 1;
        game::previousTickReading = 0;
        game::midnightTicks = 0;
        game::elapsedWidth = game::averageWidth = 0;
        display::SetGraphicsMode();
        display::InitPalette();
        const auto hostStart = std::chrono::steady_clock::now();
        const Nanoseconds machineStart = m.Now();
        game::PlayGame();
        hostSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
        machineSeconds += static_cast<double>(m.Now() - machineStart) / 1e9;
        solves += bot.solves;
    }
    std::filesystem::remove_all(dataDir);
    const auto games = static_cast<double>(state.iterations());
    state.counters["machine_s"] = machineSeconds / games;
    state.counters["solves"] = solves / games;
    state.counters["speedup"] = machineSeconds / hostSeconds;
    state.counters["replays"] = kept / games;
}
BENCHMARK(BM_WholeGame)
    ->ArgNames({"pace_ms", "recording"})
    ->ArgsProduct({{60, 800}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
