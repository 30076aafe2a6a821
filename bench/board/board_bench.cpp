// The board's load figure: how many whole games a second a server on two
// cores takes, each played through by its verifier. A benchmark, not a test:
// run by scripts/board_bench.sh, it prints figures and checks only that every
// game was taken. It drives the server with the board tests' harness.
#include <gtest/gtest.h>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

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

std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// CPU seconds of one `zifron --verify --json FILE --longest MINUTES`, process start and all.
double VerifyCpuSeconds(const std::string& replay, int longestMinutes) {
    Scratch scratch;
    const std::string file = (scratch.Path() / "bench.zifron-replay").string();
    std::ofstream(file, std::ios::binary) << replay;
    std::string program = ZIFRON_BINARY, json = "--json", verify = "--verify", longest = "--longest",
                minutes = std::to_string(longestMinutes), where = ZIFRON_PLAY_DIR;
    char* argv[] = {program.data(), json.data(),    verify.data(), const_cast<char*>(file.c_str()),
                    longest.data(), minutes.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
    pid_t child = -1;
    char* envp[] = {nullptr};
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv, envp) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What a verification costs a machine second of real games, and of the
// costliest inputs a stranger can send: each at most the board's bound of
// play, since the verifier stops there.
TEST(BoardBench, CpuPerMachineSecond) {
    constexpr int kLongestMinutes = 60;
    const std::vector<std::string> real = PacedGames(FromEnvironment("BOARD_BENCH_REAL_GAMES", 4), 3000);
    double realCpu = 0, realMachine = 0;
    for (const std::string& game : real) {
        realCpu += VerifyCpuSeconds(game, kLongestMinutes);
        realMachine += static_cast<double>(replay::ReadReplay(game).replay->end.at) / 1e9;
    }
    const double realRate = realCpu / realMachine;
    std::printf("board bench: real games: %zu of %.0f s of play on average, %.3f ms of CPU a machine second\n",
                real.size(), realMachine / static_cast<double>(real.size()), 1000 * realRate);

    // The header of a real game; the title screen is up from about a second on.
    const std::string& game = real.front();
    const std::string head = game.substr(0, game.find("\nat ") + 1);
    constexpr long long kSecond = 1'000'000'000, kStart = 2 * kSecond;
    const auto lines = [](long long from, long long step, int count, const std::string& input) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "at " + std::to_string(from + i * step) + "\n" + input + "\n";
        return text;
    };
    const auto ended = [](long long at) { return "end " + std::to_string(at) + " games 0\n"; };
    // The real game up to its first move on the board: the play screen is up.
    const std::size_t playing = game.find("\nat ", game.find("moveto 600 300"));
    const std::string untilPlay = game.substr(0, playing + 1);
    const long long playFrom = 60 * kSecond;
    struct Hostile {
        const char* what;
        std::string replay;
        double machineSeconds;
    };
    const std::string typed(64000, 'a');
    const std::vector<Hostile> hostile = {
        {"two long text lines on the title screen",
         head + "at 2000000000\ntext " + typed + "\ntext " + typed + "\n" + ended(86'400 * kSecond),
         kLongestMinutes * 60.0},
        {"a key every 40 ms on the title screen",
         head + lines(kStart, 40'000'000, 15'000, "key a") + ended(602 * kSecond), 600},
        {"a mouse move every 40 ms on the title screen",
         head + lines(kStart, 40'000'000, 15'000, "moveto 101 100") + ended(602 * kSecond), 600},
        {"a mouse move every ms on the title screen",
         head + lines(kStart, 1'000'000, 60'000, "moveto 101 100") + ended(62 * kSecond), 60},
        {"60000 keys at one instant", head + "at 2000000000\n" + Repeated("key a\n", 60'000) + ended(602 * kSecond),
         600},
        {"a key every 10 s", head + lines(kStart, 10 * kSecond, 60, "key a") + ended(602 * kSecond), 600},
        {"a key every 40 ms in play", untilPlay + lines(playFrom, 40'000'000, 15'000, "key a") + ended(662 * kSecond),
         662},
        {"an end claimed a day later", head + ended(86'400 * kSecond), kLongestMinutes * 60.0},
    };
    // To look into one with a profiler: BOARD_BENCH_KEEP=DIR writes each replay there.
    const char* keep = std::getenv("BOARD_BENCH_KEEP");
    if (keep) std::ofstream(std::string(keep) + "/real.zifron-replay") << game;
    double worst = 0;
    for (const Hostile& h : hostile) {
        if (keep)
            std::ofstream(std::string(keep) + "/" + std::to_string(&h - hostile.data()) + ".zifron-replay") << h.replay;
        const double cpu = VerifyCpuSeconds(h.replay, kLongestMinutes);
        const double rate = cpu / h.machineSeconds;
        worst = std::max(worst, rate);
        std::printf("board bench: %-46s %5.0f s of play, %6.2f s of CPU, %.3f ms a machine second, %.1fx real\n",
                    h.what, h.machineSeconds, cpu, 1000 * rate, rate / realRate);
    }
    std::printf("board bench: the costliest hostile input costs %.1fx a real game's machine second\n",
                worst / realRate);
}

}  // namespace
}  // namespace board_test
