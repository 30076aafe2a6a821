// A database made by zifron-board 1.1.0, opened by this one: every board and
// entry is there after the upgrade and the board goes on as a new one would;
// servers starting at once on one database migrate it once.
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <future>
#include <regex>

#include "board/games.h"
#include "board/harness.h"
#include "board/store.h"

namespace board_test {
namespace {

using nlohmann::json;

std::string Fixture(const std::string& backend) {
    return testing_support::ReadWholeFile(std::string(ZIFRON_SOURCE_DIR) + "/tests/board/fixtures/board-1.1.0." +
                                          backend + ".sql");
}

// The boards the fixture's first lines name, with their admin tokens.
std::vector<NewBoard> FixtureBoards(const std::string& sql) {
    std::vector<NewBoard> boards;
    const std::string head = sql.substr(0, sql.find("\n", sql.find("Admin tokens:")));
    const std::regex pair("([A-Z0-9]{6}) ([0-9a-f]{64})");
    for (std::sregex_iterator it(head.begin(), head.end(), pair), end; it != end; ++it) {
        boards.push_back({(*it)[1], (*it)[2]});
    }
    return boards;
}

void Load(const std::string& backend, const std::string& database, const std::string& sql) {
    if (backend == "sqlite") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << message;
        return;
    }
    PGconn* conn = PQconnectdb(database.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* r = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    const std::string message = PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    ASSERT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << message;
}

std::string Database(const std::string& backend, const Scratch& scratch) {
    if (backend == "sqlite") return (scratch.Path() / "board.sqlite").string();
    Postgres& pg = SharedPostgres();
    if (!pg.Ready()) throw std::runtime_error("PostgreSQL: " + pg.Why());
    return pg.NewDatabase();
}

class Upgrade : public ::testing::TestWithParam<std::string> {};

TEST_P(Upgrade, EveryBoardAndEntryOf110IsThereAfter) {
    Scratch scratch;
    const std::string database = Database(GetParam(), scratch);
    const std::string sql = Fixture(GetParam());
    ASSERT_NO_FATAL_FAILURE(Load(GetParam(), database, sql));
    const std::vector<NewBoard> boards = FixtureBoards(sql);
    ASSERT_EQ(boards.size(), 2u);

    BoardServer server(database, {"--rate", "0"});
    const auto client = server.Client();
    const auto shown = [&](const NewBoard& board) {
        const auto answer = client->Get(("/api/boards/" + board.code).c_str());
        return answer && answer->status == 200 ? json::parse(answer->body) : json();
    };
    json club = shown(boards[0]), seeded = shown(boards[1]);
    EXPECT_EQ(club["title"], "Club");
    EXPECT_EQ(seeded["title"], "Class 4b");
    EXPECT_EQ(seeded["seed"], 7);
    std::vector<std::pair<std::string, int>> entries;
    for (const json* board : {&club, &seeded}) {
        for (const json& e : (*board)["entries"]) entries.emplace_back(e["name"], e["solved"]);
    }
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"ADA", 54}, {"BOß", 55}, {"CY", 53}}));

    // An old entry's replay is there, is still known by its text, and its admin can remove it.
    const std::string first = "/api/boards/" + boards[0].code + "/games/" + club["entries"][0]["id"].dump();
    const auto replay = client->Get((first + "/replay").c_str());
    ASSERT_EQ(replay->status, 200);
    const std::string path = "/api/boards/" + boards[0].code + "/games?name=EVE";
    EXPECT_EQ(client->Post(path.c_str(), replay->body, "text/plain")->status, 409);
    EXPECT_EQ(client->Delete(first.c_str(), {{"Authorization", "Bearer " + boards[0].adminToken}})->status, 204);

    // New games go in and are kept to one entry, after a restart too.
    const std::string& game = TheGames().free[0];
    EXPECT_EQ(client->Post(path.c_str(), game, "text/plain")->status, 201);
    server.Restart();
    const auto again = server.Client()->Post(path.c_str(), WithLine(game, "adapter", "adapter 7"), "text/plain");
    EXPECT_EQ(again->status, 409) << again->body;
    EXPECT_EQ(shown(boards[0])["entries"].size(), 2u);
    EXPECT_EQ(server.Log().find("NOTICE"), std::string::npos) << server.Log();
}

TEST_P(Upgrade, ANewerSchemaIsRefused) {
    Scratch scratch;
    const std::string database = Database(GetParam(), scratch);
    const std::string sql = Fixture(GetParam());
    const std::string table = GetParam() == "sqlite" ? "meta" : "public.meta";
    ASSERT_NO_FATAL_FAILURE(Load(GetParam(), database, sql + "\nUPDATE " + table + " SET value = '99';\n"));
    try {
        board::OpenStore(database);
        ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("database schema version 99, this program knows"), 0u) << e.what();
    }
}

TEST_P(Upgrade, ServersStartingAtOnceMigrateOnce) {
    const std::string sql = Fixture(GetParam());
    for (const bool old : {true, false}) {
        Scratch scratch;
        const std::string database = Database(GetParam(), scratch);
        if (old) {
            ASSERT_NO_FATAL_FAILURE(Load(GetParam(), database, sql));
        }
        std::vector<std::future<std::size_t>> opened;
        for (int i = 0; i < 6; ++i) {
            opened.push_back(std::async(std::launch::async, [&] {
                const std::unique_ptr<board::Store> store = board::OpenStore(database);
                const auto board = store->FindBoard(old ? FixtureBoards(sql)[0].code : "NONE");
                return board ? store->Entries(board->code, std::nullopt).size() : 0;
            }));
        }
        for (auto& entries : opened) {
            try {
                EXPECT_EQ(entries.get(), old ? 2u : 0u) << (old ? "1.1.0" : "empty");
            } catch (const std::exception& e) {
                ADD_FAILURE() << (old ? "1.1.0: " : "empty: ") << e.what();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, Upgrade, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace board_test
