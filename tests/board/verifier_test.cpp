// A verifier that crashes, hangs, says nothing or too much is that
// submission's 422, never the server's fault; and what it leaves behind goes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "board/games.h"
#include "board/harness.h"

namespace board_test {
namespace {

#ifdef ZIFRON_SANITIZED
constexpr const char* kMemoryLimit = "unlimited KiB";  // the sanitizers reserve terabytes
#else
constexpr const char* kMemoryLimit = "1048576 KiB";  // the server's default, 1024 MiB
#endif

TEST(BoardVerifier, AFaultOfTheVerifierIsTheSubmissions) {
    struct Case {
        const char* what;
        const char* script;  // stands in for zifron
        std::string reason;
    };
    // Shell builtins only: the sandbox lets no verifier start another process.
    const Case cases[] = {
        {"crashes", "kill -SEGV 0", "the verifier stopped on signal 11"},
        {"spins", "while :; do :; done", "the verifier ran out of time"},
        {"answers late but in time",
         "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done; echo '{\"consistent\":false,\"reason\":\"in time\"}'; "
         "exit 1",
         "in time"},
        {"waits", "kill -STOP 0", "the verifier took too long"},
        {"prints no JSON", "echo consistent", "the verifier gave no verdict"},
        {"ends no game", "echo '{\"consistent\":true,\"speed\":1,\"results\":[]}'", "no game ended in the replay"},
        {"prints two lines", "echo '{\"consistent\":true}'; echo '{}'", "the verifier gave no verdict"},
        {"says too much", "while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done",
         "the verifier said too much"},
        {"leaves files", ": > left-behind; echo '{\"consistent\":false,\"reason\":\"no\"}'; exit 1", "no"},
        {"tells its memory limit",
         R"(ulimit -v > limit; read v < limit; echo "{\"consistent\":false,\"reason\":\"$v KiB\"}"; exit 1)",
         kMemoryLimit},
        {"starts another program", "exec /bin/true", "the verifier made a call its sandbox forbids"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        const auto program = scratch.Path() / "fake-zifron";
        std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
        ::chmod(program.c_str(), 0755);
        const std::string database = (scratch.Path() / "board.sqlite").string();
        // CPU time for a longest game of a minute is two seconds; a wait ends after twice that and 2 s.
        BoardServer server(database, {"--zifron", program.string(), "--rate", "0", "--cpu-per-machine-second", "0.01",
                                      "--longest-game", "1"});
        const NewBoard board = MakeBoard(database, "Faults");
        const auto answer = server.Client()->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(),
                                                  TheGames().free[0], "text/plain");
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, 422) << c.what << ": " << answer->body;
        EXPECT_EQ(nlohmann::json::parse(answer->body)["error"], c.reason) << c.what;
        EXPECT_EQ(server.Client()->Get("/api/health")->status, 200) << c.what;
        std::size_t left = 0;
        for (const auto& item : std::filesystem::recursive_directory_iterator(server.WorkDir())) {
            left += item.path().filename().string().starts_with("game-");
        }
        EXPECT_EQ(left, 0u) << c.what;
    }
}

// The board's bound prices a verification, whatever the replay claims.
TEST(BoardVerifier, NoClaimBuysMorePlayThanTheBoardsBound) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0", "--longest-game", "1"});
    const NewBoard board = MakeBoard(database, "Bound");
    const std::string& game = TheGames().free[0];
    const std::string head = game.substr(0, game.find("\nat ") + 1);
    const auto answer = server.Client()->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(),
                                              head + "end 86400000000000 games 0\n", "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422);
    EXPECT_EQ(nlohmann::json::parse(answer->body)["error"], "longer than the board's longest game, 1 minutes of play");

    // The program itself stops there too: a claim within a day plays no further than it is told.
    std::ofstream(scratch.Path() / "long.zifron-replay") << head << "end 7200000000000 games 0\n";
    const testing_support::PlayDirectory play;
    const auto ran = testing_support::RunCaptured(
        {ZIFRON_BINARY, "--verify", (scratch.Path() / "long.zifron-replay").string(), "--json", "--longest", "1"},
        play.Path());
    EXPECT_NE(ran.out.find("\"reason\":\"too long: more work than 1 minutes of play at speed 1\""), std::string::npos)
        << ran.out;
}

}  // namespace
}  // namespace board_test
