// One game is one entry, whatever else a copy of its replay changes; a game
// the admin removed stays out; the board keeps the replay without padding and
// each entry's solves. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "board/games.h"
#include "board/harness.h"
#include "board/store.h"

namespace board_test {
namespace {

using nlohmann::json;

// The replay with `line` put in after the `nth` line that starts with `after`.
std::string Inserted(const std::string& replay, const std::string& after, int nth, const std::string& line) {
    std::istringstream lines(replay);
    std::string out;
    int seen = 0;
    for (std::string l; std::getline(lines, l);) {
        out += l + "\n";
        if (l.starts_with(after) && ++seen == nth) out += line + "\n";
    }
    if (seen < nth) throw std::runtime_error("no line " + after);
    return out;
}

// Comment lines between every line, to about `bytes` in all.
std::string Padded(const std::string& replay, std::size_t bytes) {
    std::istringstream lines(replay);
    std::size_t count = 0;
    for (std::string l; std::getline(lines, l);) ++count;
    const std::string comment = "# " + std::string(bytes / count, '=') + "\r\n";
    std::istringstream again(replay);
    std::string out;
    for (std::string l; std::getline(again, l);) out += comment + l + "\r\n";
    return out;
}

class GameIdentity : public OnEachStore {
protected:
    void SetUp() override {
        Open({"--rate", "0", "--verifiers", "2"});
        free = MakeBoard(database, "Club");
    }

    std::size_t Entries(const NewBoard& board) {
        const auto answer = client->Get(("/api/boards/" + board.code).c_str());
        return answer && answer->status == 200 ? json::parse(answer->body)["entries"].size() : 0;
    }

    NewBoard free;
};

TEST_P(GameIdentity, CopiesOfOneGameAreOneEntry) {
    const Games& games = TheGames();
    const NewBoard seeded = MakeBoard(database, "Class 4b", kSeed);
    struct Case {
        const char* what;
        std::string game;
    };
    const std::pair<const NewBoard*, const std::string*> boards[] = {{&free, &games.free[0]}, {&seeded, &games.seeded}};
    for (const auto& [board, game] : boards) {
        const auto first = Submit(*board, "ADA", *game);
        ASSERT_TRUE(first);
        ASSERT_EQ(first->status, 201) << first->body;
        const std::size_t at = game->find("\nclock ") + 7;
        const long long clock = std::stoll(game->substr(at, game->find('\n', at) - at));
        const Case cases[] = {
            {"the clock a nanosecond later", WithLine(*game, "clock", "clock " + std::to_string(clock + 1))},
            {"another adapter", WithLine(*game, "adapter", "adapter 7")},
            {"another start mode", WithLine(*game, "start-mode", "start-mode 07")},
            {"a move that moves nothing", Inserted(*game, "at ", 20, "move 0 0")},
            {"a release more", Inserted(*game, "up left", 3, "up left")},
            {"comments and CRLF line ends", Rewritten(*game)},
            {"900 KB of comments", Padded(*game, 900 * 1024)},
        };
        for (const Case& c : cases) {
            const auto answer = Submit(*board, "BOB", c.game);
            ASSERT_TRUE(answer) << c.what;
            EXPECT_EQ(answer->status, 409) << c.what << ": " << answer->body;
            EXPECT_EQ(json::parse(answer->body)["error"], "this game is on the board already") << c.what;
        }
        EXPECT_EQ(Entries(*board), 1u);
    }
}

TEST_P(GameIdentity, AGameTheAdminRemovedStaysOut) {
    const std::string& game = TheGames().free[1];
    const auto sent = Submit(free, "ADA", game);
    ASSERT_EQ(sent->status, 201) << sent->body;
    const auto removed =
        client->Delete(("/api/boards/" + free.code + "/games/" + json::parse(sent->body)["id"].dump()).c_str(),
                       httplib::Headers{{"Authorization", "Bearer " + free.adminToken}});
    ASSERT_EQ(removed->status, 204);
    for (const std::string& copy : {game, WithLine(game, "adapter", "adapter 7")}) {
        const auto again = Submit(free, "EVE", copy);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 409) << again->body;
        EXPECT_EQ(json::parse(again->body)["error"], "this game was removed by the board's admin");
    }
    EXPECT_EQ(Entries(free), 0u);
    // Another board never saw it removed.
    const NewBoard other = MakeBoard(database, "Other club");
    EXPECT_EQ(Submit(other, "EVE", game)->status, 201);
}

TEST_P(GameIdentity, KeepsTheReplayWithoutCommentsAndTheSolves) {
    const std::string& game = TheGames().free[2];
    const std::string padded = Padded(game, 600 * 1024);
    const auto sent = Submit(free, "ADA", padded);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 201) << sent->body;
    const json entry = json::parse(sent->body);
    const auto replay = client->Get(("/api/boards/" + free.code + "/games/" + entry["id"].dump() + "/replay").c_str());
    ASSERT_EQ(replay->status, 200);
    EXPECT_EQ(replay->body, game);  // the bot writes replays as the board keeps them

    // The solves as the program itself tells them.
    testing_support::PlayDirectory directory;
    std::ofstream(directory.Path() / "game.zifron-replay", std::ios::binary) << game;
    const auto verified =
        testing_support::RunZifron(directory.Path(), "", {"--verify", "--json", "game.zifron-replay"});
    ASSERT_EQ(verified.exitCode, 0) << verified.out;
    const json told = json::parse(verified.out)["results"].back();
    const std::unique_ptr<board::Store> store = board::OpenStore(database);
    const std::optional<std::string> facts = store->Facts(free.code, entry["id"].get<std::int64_t>());
    ASSERT_TRUE(facts);
    const json kept = json::parse(*facts);
    EXPECT_EQ(kept["solves"], told["solves"]);
    EXPECT_EQ(kept["solves"].size(), entry["solved"].get<std::size_t>());
    EXPECT_EQ(kept["wrongPicksAfter"], json::array());
}

INSTANTIATE_TEST_SUITE_P(Stores, GameIdentity, EachStore(), StoreName);

}  // namespace
}  // namespace board_test
