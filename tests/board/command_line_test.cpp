#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board/harness.h"
#include "support/run_zifron.h"

namespace board_test {
namespace {

testing_support::RunResult Board(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ZIFRON_BOARD_BINARY);
    return testing_support::RunCaptured(std::move(arguments));
}

TEST(BoardCommandLine, AnOptionACommandDoesNotHaveIsRefusedWithTheUsage) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "b.sqlite").string();
    const std::vector<std::vector<std::string>> cases = {
        {"serve", "--daily", "1"},
        {"serve", "--listen", "127.0.0.1:0", "stray"},
        {"new-board", "--database", database, "--title", "T", "--daily", "1"},
        {"new-board", "--database", database},
        {"operator-token", (scratch.Path() / "token").string(), "--force"},
        {"operator-token"},
        {"operator-token", (scratch.Path() / "token").string(), (scratch.Path() / "token2").string()},
        {"submit", "http://127.0.0.1:1/api/boards/X", "game.zifron-replay", "--name", "ADA", "--retry", "3"},
        {"submit", "http://127.0.0.1:1/api/boards/X", "game.zifron-replay", "--name"},
        {"no-such-command"},
        {},
    };
    for (const auto& arguments : cases) {
        const auto ran = Board(arguments);
        const std::string what = arguments.empty() ? "(none)" : arguments[0] + " " + arguments.back();
        EXPECT_EQ(ran.exitCode, 2) << what;
        EXPECT_EQ(ran.out, "") << what;
        EXPECT_NE(ran.err.find("usage: zifron-board serve"), std::string::npos) << what << ": " << ran.err;
    }
    EXPECT_FALSE(std::filesystem::exists(database));  // no board was made on the way
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "token"));
}

TEST(BoardCommandLine, HelpListsEveryCommandAndItsOptions) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"help"}, {"serve", "--help"}, {"submit", "-h"}, {"new-board", "--help"}}) {
        const auto ran = Board(arguments);
        EXPECT_EQ(ran.exitCode, 0) << arguments[0];
        for (const char* line :
             {"usage: zifron-board serve [--config FILE]", "       zifron-board new-board --database URL",
              "       zifron-board operator-token FILE", "  --allow-origin ORIGIN", "  --name NAME"}) {
            EXPECT_NE(ran.out.find(line), std::string::npos) << arguments[0] << ": " << line;
        }
    }
}

}  // namespace
}  // namespace board_test
