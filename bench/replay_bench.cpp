// What keeping a game costs the moment it ends: its replay written (temp file,
// flush to disk, rename), its history line added, old replays pruned, with a
// hundred replays already kept. The input is a long window game's: mouse
// motion at every frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "replay/keeper.h"
#include "replay/replay_file.h"

namespace {

namespace fs = std::filesystem;

replay::Replay LongGame(int inputs) {
    replay::Replay r;
    r.program = "bench";
    r.pictures = "0000000000000000";
    r.highscores = std::vector<std::uint8_t>(270, 0x41);
    std::mt19937 random(1);
    machine::Nanoseconds at = 0;
    for (int i = 0; i < inputs; ++i) {
        at += 16'000'000 + random() % 1'000'000;
        r.inputs.push_back({at, machine::Input::Kind::MouseBy, static_cast<int>(random() % 9) - 4,
                            static_cast<int>(random() % 9) - 4});
    }
    r.end = {at + 1, 1, "language 2 solved 60 average 10.99 rank - name \"\"", std::nullopt};
    return r;
}

void BM_KeepGame(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / "zifron-bench-keep";
    fs::remove_all(dir);
    fs::create_directories(dir / "replays");
    const replay::Replay game = LongGame(static_cast<int>(state.range(0)));
    std::time_t when = 1'800'000'000;
    std::string error;
    for (int i = 0; i < 100; ++i) replay::KeepGame(dir, game, when++, {"", "en", 60, "10.99", 0, ""}, {}, error);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string name = replay::KeepGame(dir, game, when++, {"", "en", 60, "10.99", 0, ""}, {}, error);
        if (name.empty()) state.SkipWithError(error.c_str());
        bytes = fs::file_size(dir / "replays" / name);
    }
    state.counters["replay_kB"] = static_cast<double>(bytes) / 1000;
    fs::remove_all(dir);
}
BENCHMARK(BM_KeepGame)->ArgName("inputs")->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void BM_WriteAndReadReplay(benchmark::State& state) {
    const replay::Replay game = LongGame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto read = replay::ReadReplay(replay::WriteReplay(game));
        benchmark::DoNotOptimize(read.replay);
    }
}
BENCHMARK(BM_WriteAndReadReplay)->ArgName("inputs")->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
