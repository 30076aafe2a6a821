// The stores themselves, on SQLite and on PostgreSQL: entries of different
// averages in their order, and every call kept to the board it names.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "board/harness.h"
#include "board/store.h"

namespace board_test {
namespace {

std::unique_ptr<board::Store> Opened(const std::string& backend, const Scratch& scratch) {
    if (backend == "sqlite") return board::OpenStore((scratch.Path() / "board.sqlite").string());
    Postgres& pg = SharedPostgres();
    if (!pg.Ready()) throw std::runtime_error("PostgreSQL: " + pg.Why());
    return board::OpenStore(pg.NewDatabase());
}

board::NewEntry Game(const std::string& board, const std::string& name, const std::string& average) {
    board::NewEntry entry;
    entry.board = board;
    entry.name = name;
    entry.solved = 60;
    entry.average = average;
    entry.averageMillis = static_cast<std::int64_t>(std::stod(average) * 1000 + 0.5);
    entry.replayHash = "hash of " + name;
    entry.replay = "replay of " + name;
    entry.submitted = "2027-01-03T10:00:00Z";
    entry.fingerprint = "fingerprint of " + name;
    return entry;
}

std::vector<std::string> Names(const std::vector<board::Entry>& entries) {
    std::vector<std::string> names;
    for (const board::Entry& entry : entries) names.push_back(entry.name);
    return names;
}

class Store : public ::testing::TestWithParam<std::string> {
protected:
    Scratch scratch;
};

TEST_P(Store, RankByAverageThenBySubmissionAndKeepToTheirBoard) {
    const auto store = Opened(GetParam(), scratch);
    ASSERT_TRUE(store->AddBoard({"AAAA", "Club", std::nullopt, "hash a"}));
    ASSERT_TRUE(store->AddBoard({"BBBB", "Class", 7u, "hash b"}));
    EXPECT_FALSE(store->AddBoard({"AAAA", "Again", std::nullopt, "hash c"}));
    // Sent in an order other than their rank; two of one average go in the order they came.
    std::vector<std::int64_t> ids;
    for (const auto& [name, average] : std::vector<std::pair<std::string, std::string>>{
             {"SLOW", "30.50"}, {"FAST", "9.99"}, {"MIDDLE", "12.00"}, {"TIED", "12.00"}, {"QUICK", "10.00"}}) {
        const auto added = store->AddEntry(Game("AAAA", name, average));
        ASSERT_TRUE(added) << name;
        ids.push_back(added->id);
    }
    ASSERT_TRUE(store->AddEntry(Game("BBBB", "OTHER", "1.00")));
    EXPECT_EQ(Names(store->Entries("AAAA", std::nullopt)),
              (std::vector<std::string>{"FAST", "QUICK", "MIDDLE", "TIED", "SLOW"}));
    EXPECT_EQ(Names(store->Entries("AAAA", 2)), (std::vector<std::string>{"FAST", "QUICK"}));
    EXPECT_EQ(store->Entries("AAAA", 0).size(), 0u);
    EXPECT_EQ(Names(store->Entries("BBBB", std::nullopt)), std::vector<std::string>{"OTHER"});

    // The same replay twice on one board is one entry; on another board it is its own.
    EXPECT_FALSE(store->AddEntry(Game("AAAA", "FAST", "9.99")));
    EXPECT_TRUE(store->HasReplay("AAAA", "hash of FAST"));
    EXPECT_FALSE(store->HasReplay("BBBB", "hash of FAST"));
    EXPECT_EQ(store->Replay("AAAA", ids[1]), "replay of FAST");
    EXPECT_EQ(store->Replay("BBBB", ids[1]), std::nullopt);

    // An entry goes only through its own board's code.
    EXPECT_FALSE(store->RemoveEntry("BBBB", ids[1]));
    EXPECT_EQ(store->Entries("AAAA", std::nullopt).size(), 5u);
    EXPECT_TRUE(store->RemoveEntry("AAAA", ids[1]));
    EXPECT_FALSE(store->RemoveEntry("AAAA", ids[1]));
    EXPECT_TRUE(store->WasRemoved("AAAA", "fingerprint of FAST"));
    EXPECT_FALSE(store->WasRemoved("BBBB", "fingerprint of FAST"));
    EXPECT_EQ(Names(store->Entries("AAAA", std::nullopt)),
              (std::vector<std::string>{"QUICK", "MIDDLE", "TIED", "SLOW"}));
}

TEST_P(Store, KeepsABoardsDealsAndEachDaysList) {
    const auto store = Opened(GetParam(), scratch);
    board::BoardRow daily{.code = "DDDD", .title = "Daily", .adminHash = "hash d"};
    daily.dealEvery = board::DealEvery::Week;
    daily.timeZone = "America/Argentina/Buenos_Aires";
    daily.salt = "salt of DDDD";
    ASSERT_TRUE(store->AddBoard(daily));
    const auto found = store->FindBoard("DDDD");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dealEvery, board::DealEvery::Week);
    EXPECT_EQ(found->timeZone, "America/Argentina/Buenos_Aires");
    EXPECT_EQ(found->salt, "salt of DDDD");
    EXPECT_FALSE(found->seed);
    for (const auto& [name, average, day] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"MONDAY", "9.00", "2027-03-29"}, {"SUNDAY", "8.00", "2027-03-28"}, {"LATER", "7.00", "2027-03-29"}}) {
        board::NewEntry entry = Game("DDDD", name, average);
        entry.day = day;
        const auto added = store->AddEntry(entry);
        ASSERT_TRUE(added) << name;
        EXPECT_EQ(added->day, day);
    }
    EXPECT_EQ(Names(store->DayEntries("DDDD", "2027-03-29", std::nullopt)),
              (std::vector<std::string>{"LATER", "MONDAY"}));
    EXPECT_EQ(Names(store->DayEntries("DDDD", "2027-03-29", 1)), std::vector<std::string>{"LATER"});
    EXPECT_EQ(Names(store->Entries("DDDD", std::nullopt)), (std::vector<std::string>{"LATER", "SUNDAY", "MONDAY"}));
    EXPECT_EQ(store->DayEntries("DDDD", "2027-03-30", std::nullopt).size(), 0u);
    EXPECT_EQ(store->FindBoard("DDDD")->code, "DDDD");
    ASSERT_TRUE(store->AddBoard({"EEEE", "Open", std::nullopt, "hash e"}));
    EXPECT_EQ(store->FindBoard("EEEE")->dealEvery, board::DealEvery::Never);
    EXPECT_EQ(store->FindBoard("EEEE")->timeZone, "UTC");
}

// A teacher's session holds on its own board until its time, and not from then on.
TEST_P(Store, ASessionLastsUntilItsTimeOnItsBoard) {
    const auto store = Opened(GetParam(), scratch);
    ASSERT_TRUE(store->AddBoard({"AAAA", "Club", std::nullopt, "hash a"}));
    ASSERT_TRUE(store->AddBoard({"BBBB", "Class", std::nullopt, "hash b"}));
    store->AddSession("session", "AAAA", "2027-01-03T10:00:00Z");
    EXPECT_TRUE(store->SessionValid("session", "AAAA", "2027-01-03T09:59:59Z"));
    EXPECT_FALSE(store->SessionValid("session", "BBBB", "2027-01-03T09:59:59Z"));
    EXPECT_FALSE(store->SessionValid("other", "AAAA", "2027-01-03T09:59:59Z"));
    EXPECT_FALSE(store->SessionValid("session", "AAAA", "2027-01-03T10:00:00Z"));
}

// Another program holding the file's write lock past the wait (a backup, a second server) makes the
// store unavailable for now, a 503 to try again, and not a fault of the request.
TEST(BoardStore, ASqliteFileLockedElsewhereIsUnavailable) {
    Scratch scratch;
    const std::string path = (scratch.Path() / "board.sqlite").string();
    const auto store = board::OpenStore(path);
    ASSERT_TRUE(store->AddBoard({"AAAA", "Club", std::nullopt, "hash a"}));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(store->RemoveEntry("AAAA", 1), board::StoreUnavailable);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(store->RemoveEntry("AAAA", 1));
}

// A removal that fails half-way (here a trigger an operator's tool left) ends its transaction, so the
// store takes the next call.
TEST(BoardStore, AFailedRemovalLeavesTheSqliteStoreUsable) {
    Scratch scratch;
    const std::string path = (scratch.Path() / "board.sqlite").string();
    const auto store = board::OpenStore(path);
    ASSERT_TRUE(store->AddBoard({"AAAA", "Club", std::nullopt, "hash a"}));
    const auto added = store->AddEntry(Game("AAAA", "FAST", "9.99"));
    ASSERT_TRUE(added);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    const auto run = [&](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
    ASSERT_EQ(run("CREATE TRIGGER refuse BEFORE DELETE ON entries BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    EXPECT_ANY_THROW(store->RemoveEntry("AAAA", added->id));
    EXPECT_EQ(run("DROP TRIGGER refuse"), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(store->RemoveEntry("AAAA", added->id));
}

INSTANTIATE_TEST_SUITE_P(Both, Store, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace board_test
