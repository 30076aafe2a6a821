// The board's load figure: how many whole games a second a server on two
// cores takes, each played through by its verifier. A benchmark, not a test:
// run by scripts/board_bench.sh, it prints figures and checks only that every
// game was taken. It drives the server with the board tests' harness.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "board/games.h"
#include "board/harness.h"
#include "replay/replay_file.h"

namespace board_test {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t FromEnvironment(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? static_cast<std::size_t>(std::atoi(text)) : fallback;
}

TEST(BoardBench, SubmissionsASecondOnTwoCores) {
    const std::size_t count = FromEnvironment("BOARD_BENCH_GAMES", 100);
    const std::size_t cores = FromEnvironment("BOARD_BENCH_CORES", 2);
    // A bot plays in no time: its moves are spaced as a player's would be.
    const int thinkMs = static_cast<int>(FromEnvironment("BOARD_BENCH_THINK_MS", 3000));
    const std::vector<std::string> games = PacedGames(count, thinkMs);
    double machineSeconds = 0;
    for (const std::string& g : games)
        machineSeconds += static_cast<double>(replay::ReadReplay(g).replay->end.at) / 1e9;

    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0", "--verifiers", std::to_string(cores)});
    const NewBoard board = MakeBoard(database, "Bench");
    // The server and its verifiers on the first cores, the clients on the others.
    const unsigned all = std::thread::hardware_concurrency();
    cpu_set_t serverSet, clientSet;
    CPU_ZERO(&serverSet);
    CPU_ZERO(&clientSet);
    for (unsigned c = 0; c < all; ++c) CPU_SET(c, c < cores ? &serverSet : &clientSet);
    ASSERT_EQ(sched_setaffinity(server.Pid(), sizeof serverSet, &serverSet), 0);
    if (all > cores) sched_setaffinity(0, sizeof clientSet, &clientSet);

    std::atomic<std::size_t> next{0}, taken{0}, busy{0};
    const auto started = Clock::now();
    std::vector<std::thread> clients;
    // One client more than verifiers keeps them all busy without many 503s spending the server's cores.
    for (std::size_t c = 0; c < cores + 1; ++c) {
        clients.emplace_back([&] {
            auto client = server.Client();
            for (std::size_t i; (i = next++) < games.size();) {
                for (;;) {
                    const auto answer = client->Post(("/api/boards/" + board.code + "/games?name=BENCH").c_str(),
                                                     games[i], "text/plain");
                    if (answer && answer->status == 503) {
                        ++busy;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                    if (answer && answer->status == 201) ++taken;
                    break;
                }
            }
        });
    }
    for (auto& t : clients) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(taken.load(), games.size());

    const auto metrics = server.Client()->Get("/api/metrics");
    double verifySeconds = 0, verifications = 0;
    if (metrics) {
        const std::string& m = metrics->body;
        const auto sum = m.find("zifron_board_verification_seconds_sum ");
        const auto n = m.find("zifron_board_verification_seconds_count ");
        if (sum != std::string::npos) verifySeconds = std::stod(m.substr(sum + 38));
        if (n != std::string::npos) verifications = std::stod(m.substr(n + 40));
    }
    std::printf(
        "board bench: %zu whole games (%.0f s of play each on average) on %zu cores: %.1f s, "
        "%.1f submissions a second; a verification %.0f ms on average (%.0f times real time, "
        "process start and all); %zu answers of 503 waited out\n",
        games.size(), machineSeconds / static_cast<double>(games.size()), cores, seconds,
        static_cast<double>(games.size()) / seconds, 1000 * verifySeconds / std::max(1.0, verifications),
        machineSeconds / std::max(1e-9, verifySeconds), busy.load());
}

}  // namespace
}  // namespace board_test
