// Verifications shared out fairly between clients, against the real server:
// a few addresses sending costly replays as fast as they are let do not keep
// real games from others waiting, and a full queue says when to come back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "board/games.h"
#include "board/harness.h"

namespace board_test {
namespace {

using Clock = std::chrono::steady_clock;

// What the real program says of a replay, worked out outside any sandbox.
std::string RealVerdict(const Scratch& scratch, const std::string& replay) {
    const auto file = scratch.Path() / "game.zifron-replay";
    std::ofstream(file, std::ios::binary) << replay;
    const std::string command =
        std::string("cd '") + ZIFRON_PLAY_DIR + "' && '" + ZIFRON_BINARY + "' --verify --json '" + file.string() + "'";
    std::string verdict;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) verdict.append(chunk, n);
        ::pclose(out);
    }
    while (!verdict.empty() && verdict.back() == '\n') verdict.pop_back();
    return verdict;
}

// Stands in for zifron with shell builtins alone, since a verifier may start
// no other program: the first test game (seed 11) is costly and refused, the
// others get the verdict the real program gives them.
std::string FakeVerifier(const Scratch& scratch, const std::string& costly) {
    std::string script =
        "#!/bin/sh\nseed=\nwhile IFS= read -r line; do case $line in 'seed '*) seed=${line#seed }; break;; esac; "
        "done < submitted.zifron-replay\ncase $seed in\n11) " +
        costly + ";;\n";
    for (std::size_t g = 1; g < TheGames().free.size(); ++g) {
        const std::string verdict = RealVerdict(scratch, TheGames().free[g]);
        EXPECT_EQ(verdict.find('\''), std::string::npos);
        const std::string& game = TheGames().free[g];
        const std::size_t at = game.find("\nseed ") + 6;
        script += game.substr(at, game.find('\n', at) - at) + ") echo '" + verdict + "'; exit 0;;\n";
    }
    script += "esac\nexit 1\n";
    const auto program = scratch.Path() / "fake-zifron";
    std::ofstream(program) << script;
    ::chmod(program.c_str(), 0755);
    return program.string();
}

// A second or so of work for a shell, where no sleep may be started.
constexpr const char* kBusy = "i=0; while [ $i -lt 300000 ]; do i=$((i+1)); done";

TEST(BoardQueue, CostlyReplaysFromAFewAddressesLeaveRoomForRealGames) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    const std::string fake =
        FakeVerifier(scratch, std::string(kBusy) + "; echo '{\"consistent\":false,\"reason\":\"costly\"}'; exit 1");
    BoardServer server(database, {"--zifron", fake, "--rate", "0", "--verifiers", "2"});
    const NewBoard board = MakeBoard(database, "Fair");
    const std::string& costly = TheGames().free[0];

    // Four addresses, three connections each, sending again as soon as they are answered.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Clock::time_point> costlyDone;
    std::map<int, int> attackerStatuses;
    int withoutRetryAfter = 0;
    std::vector<std::thread> attackers;
    for (int a = 0; a < 12; ++a) {
        attackers.emplace_back([&, a] {
            auto client = server.ClientFrom("127.0.5." + std::to_string(a % 4 + 1));
            while (!stop) {
                const auto answer =
                    client->Post(("/api/boards/" + board.code + "/games?name=BOT").c_str(), costly, "text/plain");
                std::lock_guard lock(mutex);
                attackerStatuses[answer ? answer->status : 0]++;
                if (answer && answer->status == 422) costlyDone.push_back(Clock::now());
                if (answer && answer->status == 503 && answer->get_header_value("Retry-After").empty()) {
                    ++withoutRetryAfter;
                }
                if (!answer || answer->status == 503) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // Real games from another address, one after the other.
    auto pupil = server.Client();
    for (std::size_t g = 1; g < TheGames().free.size(); ++g) {
        const auto sent = Clock::now();
        const auto answer =
            pupil->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(), TheGames().free[g], "text/plain");
        const auto answered = Clock::now();
        ASSERT_TRUE(answer);
        // Taken at the first try: no 503 to wait out.
        EXPECT_EQ(answer->status, 201) << answer->body;
        std::lock_guard lock(mutex);
        const auto between = std::count_if(costlyDone.begin(), costlyDone.end(),
                                           [&](Clock::time_point t) { return t > sent && t < answered; });
        // The next free verifier is the real game's: at most the two running and one more end meanwhile,
        // not the whole queue of costly ones before it.
        EXPECT_LE(between, 3) << "costly verifications that ended while a real game waited";
        std::printf("a real game beside 4 costly addresses: answered in %.0f ms, %ld costly ended meanwhile\n",
                    std::chrono::duration<double, std::milli>(answered - sent).count(), between);
    }
    stop = true;
    for (auto& t : attackers) t.join();
    for (const auto& [status, count] : attackerStatuses) {
        EXPECT_TRUE(status == 422 || status == 503) << status << " x" << count;
    }
    EXPECT_EQ(withoutRetryAfter, 0);
}

TEST(BoardQueue, OneVerifierAndNoQueueTurnsTheSecondAway) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    const std::string fake = FakeVerifier(
        scratch, std::string(kBusy) + "; " + kBusy + "; echo '{\"consistent\":false,\"reason\":\"slow\"}'; exit 1");
    BoardServer server(database, {"--zifron", fake, "--rate", "0", "--verifiers", "1", "--verify-queue", "0"});
    const NewBoard board = MakeBoard(database, "One");
    const std::string& slow = TheGames().free[0];
    std::vector<int> statuses(2);
    std::vector<std::string> retryAfter(2);
    std::vector<std::thread> clients;
    for (int c = 0; c < 2; ++c) {
        clients.emplace_back([&, c] {
            const auto answer = server.ClientFrom("127.0.6." + std::to_string(c + 1))
                                    ->Post(("/api/boards/" + board.code + "/games?name=A").c_str(), slow, "text/plain");
            statuses[static_cast<std::size_t>(c)] = answer ? answer->status : 0;
            if (answer) retryAfter[static_cast<std::size_t>(c)] = answer->get_header_value("Retry-After");
        });
    }
    for (auto& t : clients) t.join();
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{422, 503}));
    EXPECT_TRUE(retryAfter[0] == "2" || retryAfter[1] == "2");
}

}  // namespace
}  // namespace board_test
