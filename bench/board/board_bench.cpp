// The board's load figure: how many whole games a second a server on two
// cores takes, each played through by its verifier. A benchmark, not a test:
// run by scripts/board_bench.sh, it prints figures and checks only that every
// game was taken. It drives the server with the board tests' harness.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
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
        // Each from an address of its own: one client gets one verifier at a time.
        clients.emplace_back([&, c] {
            auto client = server.ClientFrom("127.0.7." + std::to_string(c + 1));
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

// The server's resident memory at its peak under each attack on its front,
// and how fast a fresh connection's health probe is answered beside 10 000
// idle or trickling sockets. Figures, not checks.
TEST(BoardBench, MemoryUnderAttackAndHealthBesideIdleSockets) {
    RaiseOpenFileLimit();
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0"});
    const NewBoard board = MakeBoard(database, "Attacked");
    const auto resetPeak = [&] { std::ofstream("/proc/" + std::to_string(server.Pid()) + "/clear_refs") << "5"; };
    const auto address = [](int socket, int block) {
        const int client = socket / 16;
        return "127." + std::to_string(block + client / 250) + "." + std::to_string(client % 250 + 1) + ".1";
    };
    std::printf("board bench: at rest %.1f MiB\n", server.MemoryMiB());

    // 1 GB of headers over 64 connections, as fast as they go.
    resetPeak();
    {
        std::vector<std::thread> flood;
        for (int t = 0; t < 64; ++t) {
            flood.emplace_back([&, t] {
                Connection c(server.Port(), address(t, 20));
                c.Send("GET /api/health HTTP/1.1\r\nHost: x\r\n");
                const std::string line = "X-n: " + std::string(4000, 'n') + "\r\n";
                for (int i = 0; i < 4000 && c.Send(line); ++i) {
                }
            });
        }
        for (auto& t : flood) t.join();
    }
    std::printf("board bench: header flood (64 connections, up to 1 GB): peak %.1f MiB\n", server.PeakMemoryMiB());

    // Bodies of 1 MiB from 400 connections at once, none finished.
    resetPeak();
    {
        std::vector<std::unique_ptr<Connection>> bodies;
        const std::string part(64 * 1024, 'b');
        for (int i = 0; i < 400; ++i) {
            bodies.push_back(std::make_unique<Connection>(server.Port(), address(i, 40)));
            bodies.back()->Send("POST /api/boards/" + board.code +
                                "/games?name=A HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n");
            for (int k = 0; k < 15; ++k) bodies.back()->Send(part);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::printf("board bench: 400 bodies of nearly 1 MiB held open: peak %.1f MiB\n", server.PeakMemoryMiB());
    }

    // 10 000 sockets, half idle, half trickling a request; health probes from fresh connections beside them.
    resetPeak();
    {
        std::vector<std::unique_ptr<Connection>> idle;
        for (int i = 0; i < 10000; ++i) {
            idle.push_back(std::make_unique<Connection>(server.Port(), address(i, 60)));
            if (i % 2) idle.back()->Send("GET /api/health HTTP/1.1\r\nHost: x\r\nX-slow: ");
        }
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            const std::string answer =
                Exchange(server.Port(), "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            EXPECT_EQ(StatusOf(answer), 200);
        }
        std::sort(ms.begin(), ms.end());
        std::printf(
            "board bench: /api/health beside 10000 idle sockets: median %.2f ms, 99th %.2f ms, slowest %.2f ms; "
            "server peak %.1f MiB\n",
            ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), server.PeakMemoryMiB());
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("board bench: after the attacks %.1f MiB\n", server.MemoryMiB());
}

}  // namespace
}  // namespace board_test
