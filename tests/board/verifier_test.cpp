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
    const Case cases[] = {
        {"crashes", "kill -SEGV $$", "the verifier stopped on signal 11"},
        {"spins", "while :; do :; done", "the verifier ran out of time"},
        {"waits", "exec sleep 600", "the verifier took too long"},
        {"answers late but in time", "sleep 1; echo '{\"consistent\":false,\"reason\":\"in time\"}'; exit 1",
         "in time"},
        {"prints no JSON", "echo consistent", "the verifier gave no verdict"},
        {"prints two lines", "echo '{\"consistent\":true}'; echo '{}'", "the verifier gave no verdict"},
        {"says too much", "while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done",
         "the verifier said too much"},
        {"leaves files", "touch left-behind; echo '{\"consistent\":false,\"reason\":\"no\"}'; exit 1", "no"},
        {"tells its memory limit", R"(echo "{\"consistent\":false,\"reason\":\"$(ulimit -v) KiB\"}"; exit 1)",
         kMemoryLimit},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        const auto program = scratch.Path() / "fake-zifron";
        std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
        ::chmod(program.c_str(), 0755);
        const std::string database = (scratch.Path() / "board.sqlite").string();
        // CPU time for the 16 s of play of the game is two seconds; a wait ends after twice that and 2 s.
        BoardServer server(database, {"--zifron", program.string(), "--rate", "0", "--cpu-per-machine-second", "0.01"});
        const NewBoard board = MakeBoard(database, "Faults");
        const auto answer = server.Client()->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(),
                                                  TheGames().free[0], "text/plain");
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, 422) << c.what << ": " << answer->body;
        EXPECT_EQ(nlohmann::json::parse(answer->body)["error"], c.reason) << c.what;
        EXPECT_EQ(server.Client()->Get("/api/health")->status, 200) << c.what;
        std::size_t left = 0;
        for (const auto& item : std::filesystem::directory_iterator(scratch.Path())) {
            left += item.path().filename().string().starts_with("zifron-board-");
        }
        EXPECT_EQ(left, 0u) << c.what;
    }
}

}  // namespace
}  // namespace board_test
