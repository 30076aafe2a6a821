// The board under load and faults, on loopback, each run bounded in count and
// time: many clients at once, the server killed and started again, the
// database stopped under it, two servers on one database, slow clients.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "board/games.h"
#include "board/harness.h"

namespace board_test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

#ifdef ZIFRON_SANITIZED
constexpr std::size_t kDistinctGames = 40;  // each game costs ten times as much to make and to play
#else
constexpr std::size_t kDistinctGames = 100;
#endif

// What the clients were told, kept for the checks after.
struct Tally {
    std::mutex mutex;
    std::map<int, int> statuses;                       // every answer, retries too
    std::map<std::int64_t, std::size_t> acknowledged;  // entry id -> game
    int noAnswer = 0;
    int withoutRetryAfter = 0;  // a 503 or 429 that does not say when to come back

    void Saw(int status) {
        std::lock_guard lock(mutex);
        ++statuses[status];
    }
};

// Sends a game until it is taken or refused for good; 503 and 429 are waited
// out. The final status, or 0 when the server never answered in time.
int SendUntilAnswered(const BoardServer& server, const std::string& code, const std::string& replay, std::size_t game,
                      Tally& tally, Clock::time_point giveUpAt, const std::atomic<bool>* stop = nullptr,
                      const std::string& source = "127.0.0.1") {
    auto client = server.ClientFrom(source);
    while (Clock::now() < giveUpAt && !(stop && *stop)) {
        const auto answer = client->Post(("/api/boards/" + code + "/games?name=BOT" + std::to_string(game)).c_str(),
                                         replay, "text/plain");
        if (!answer) {
            {
                std::lock_guard lock(tally.mutex);
                ++tally.noAnswer;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            client = server.ClientFrom(source);
            continue;
        }
        tally.Saw(answer->status);
        if (answer->status == 503 || answer->status == 429) {
            if (answer->get_header_value("Retry-After").empty()) {
                std::lock_guard lock(tally.mutex);
                ++tally.withoutRetryAfter;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (answer->status == 201) {
            std::lock_guard lock(tally.mutex);
            tally.acknowledged[json::parse(answer->body)["id"].get<std::int64_t>()] = game;
        }
        return answer->status;
    }
    return 0;
}

json Entries(const BoardServer& server, const std::string& code) {
    const auto answer = server.Client()->Get(("/api/boards/" + code).c_str());
    if (!answer || answer->status != 200) return json::array();
    return json::parse(answer->body)["entries"];
}

// Ranked as the game ranks: smaller average first, equal ones by submission.
bool Ranked(const json& entries) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const double a = std::stod(entries[i - 1]["average"].get<std::string>());
        const double b = std::stod(entries[i]["average"].get<std::string>());
        if (a > b || (a == b && entries[i - 1]["id"] > entries[i]["id"])) return false;
    }
    return true;
}

std::set<std::int64_t> Ids(const json& entries) {
    std::set<std::int64_t> ids;
    for (const json& e : entries) ids.insert(e["id"].get<std::int64_t>());
    return ids;
}

std::set<std::int64_t> Acknowledged(Tally& tally) {
    std::set<std::int64_t> ids;
    for (const auto& [id, game] : tally.acknowledged) ids.insert(id);
    return ids;
}

void Print(const char* what, Tally& tally, double seconds) {
    std::string line;
    for (const auto& [status, count] : tally.statuses)
        line += " " + std::to_string(status) + ":" + std::to_string(count);
    std::printf("%s: %.1f s, answers%s, %d without an answer\n", what, seconds, line.c_str(), tally.noAnswer);
}

// Client threads that share out the submissions 0 to count - 1, each sending
// the next one not taken yet, until all are taken or `stop` is set.
class Clients {
public:
    Clients(int clients, std::size_t count, std::function<void(int client, std::size_t i)> send,
            const std::atomic<bool>* stop = nullptr) {
        for (int c = 0; c < clients; ++c) {
            threads_.emplace_back([this, c, count, send, stop] {
                for (std::size_t i; !(stop && *stop) && (i = next_++) < count;) send(c, i);
            });
        }
    }
    ~Clients() { Join(); }
    Clients(const Clients&) = delete;
    Clients& operator=(const Clients&) = delete;
    void Join() {
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

private:
    std::atomic<std::size_t> next_{0};
    std::vector<std::thread> threads_;
};

// Until `count` submissions are acknowledged, or `giveUpAt`.
void AwaitAcknowledged(Tally& tally, std::size_t count, Clock::time_point giveUpAt) {
    while (Clock::now() < giveUpAt) {
        {
            std::lock_guard lock(tally.mutex);
            if (tally.acknowledged.size() >= count) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(BoardLoad, TwoHundredSubmissionsFromTwentyClients) {
    const auto games = ManyGames(kDistinctGames);
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0", "--verifiers", "2"});
    const NewBoard board = MakeBoard(database, "Load");
    constexpr std::size_t kSubmissions = 200;
    Tally tally;
    const auto started = Clock::now();
    const auto giveUpAt = started + std::chrono::minutes(4);
    // From as many addresses: one client gets one verifier at a time.
    Clients(20, kSubmissions, [&](int c, std::size_t i) {
        SendUntilAnswered(server, board.code, games[i % games.size()], i % games.size(), tally, giveUpAt, nullptr,
                          "127.0.1." + std::to_string(c + 1));
    }).Join();
    Print("200 from 20", tally, std::chrono::duration<double>(Clock::now() - started).count());

    for (const auto& [status, count] : tally.statuses) {
        EXPECT_TRUE(status == 201 || status == 409 || status == 503) << status << " x" << count;
    }
    EXPECT_EQ(tally.noAnswer, 0);
    EXPECT_EQ(tally.withoutRetryAfter, 0);
    // Every game once, whoever sent it first.
    EXPECT_EQ(tally.statuses[201], static_cast<int>(games.size()));
    EXPECT_EQ(tally.statuses[409], static_cast<int>(kSubmissions - games.size()));
    const json entries = Entries(server, board.code);
    EXPECT_EQ(Ids(entries), Acknowledged(tally));
    EXPECT_TRUE(Ranked(entries));
}

// No game twice among the entries, and every one that was acknowledged there.
void ExpectWhole(const BoardServer& server, const std::string& code, Tally& tally) {
    const json entries = Entries(server, code);
    const std::set<std::int64_t> ids = Ids(entries);
    for (const auto& [id, game] : tally.acknowledged) EXPECT_TRUE(ids.contains(id)) << "entry " << id << " is lost";
    std::set<std::string> replays;
    for (const json& e : entries) {
        const auto replay =
            server.Client()->Get(("/api/boards/" + code + "/games/" + e["id"].dump() + "/replay").c_str());
        ASSERT_TRUE(replay && replay->status == 200);
        EXPECT_TRUE(replays.insert(replay->body).second) << "entry " << e["id"] << " is there twice";
    }
    EXPECT_TRUE(Ranked(entries));
}

TEST(BoardFaults, KilledServerKeepsEveryAcknowledgedEntry) {
    const auto games = ManyGames(40);
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0", "--verifiers", "2"});
    const NewBoard board = MakeBoard(database, "Kill");
    Tally tally;
    std::atomic<bool> stop{false};
    const auto giveUpAt = Clock::now() + std::chrono::minutes(2);
    Clients clients(
        4, games.size(),
        [&](int c, std::size_t i) {
            SendUntilAnswered(server, board.code, games[i], i, tally, giveUpAt, &stop,
                              "127.0.1." + std::to_string(c + 1));
        },
        &stop);
    // Killed in the middle of the run, with submissions under way.
    AwaitAcknowledged(tally, 10, giveUpAt);
    server.Kill();
    stop = true;
    clients.Join();
    ASSERT_GE(tally.acknowledged.size(), 10u);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    server.Restart();
    ExpectWhole(server, board.code, tally);
    // Sent again, what is there is known, and what is not is taken.
    for (std::size_t i = 0; i < games.size(); ++i) {
        const int status =
            SendUntilAnswered(server, board.code, games[i], i, tally, Clock::now() + std::chrono::minutes(1));
        EXPECT_TRUE(status == 201 || status == 409) << status;
    }
    EXPECT_EQ(Entries(server, board.code).size(), games.size());
}

Postgres& RequiredPostgres() {
    Postgres& pg = SharedPostgres();
    if (!pg.Ready()) throw std::runtime_error("PostgreSQL: " + pg.Why());
    return pg;
}

TEST(BoardFaults, PostgresStoppedAndStartedUnderLoad) {
    const auto games = ManyGames(30);
    Postgres& pg = RequiredPostgres();
    const std::string database = pg.NewDatabase();
    BoardServer server(database, {"--rate", "0", "--verifiers", "2"});
    const NewBoard board = MakeBoard(database, "Restart");
    Tally tally;
    const auto giveUpAt = Clock::now() + std::chrono::minutes(3);
    Clients clients(4, games.size(), [&](int c, std::size_t i) {
        SendUntilAnswered(server, board.code, games[i], i, tally, giveUpAt, nullptr,
                          "127.0.1." + std::to_string(c + 1));
    });
    AwaitAcknowledged(tally, 5, giveUpAt);
    pg.Stop();
    // Meanwhile the server says it cannot, and stays up.
    int unavailable = 0;
    for (int i = 0; i < 20 && unavailable == 0; ++i) {
        const auto answer = server.Client()->Get(("/api/boards/" + board.code).c_str());
        ASSERT_TRUE(answer) << "the server went down with the database";
        if (answer->status == 503) {
            ++unavailable;
            EXPECT_FALSE(answer->get_header_value("Retry-After").empty());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(unavailable, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pg.Start();
    ASSERT_TRUE(pg.Ready());
    clients.Join();
    Print("PostgreSQL restarted", tally, 0);
    EXPECT_GT(tally.statuses[503], 0);
    EXPECT_EQ(tally.withoutRetryAfter, 0);
    for (const auto& [status, count] : tally.statuses) {
        EXPECT_TRUE(status == 201 || status == 409 || status == 503) << status << " x" << count;
    }
    ExpectWhole(server, board.code, tally);
    // Every game is there now: a 201 lost on the way is a 409 when sent again.
    EXPECT_EQ(Entries(server, board.code).size(), games.size());
}

TEST(BoardFaults, HealthSaysTheDatabaseIsDownAndTheFirstRequestAfterItIsServed) {
    Postgres& pg = RequiredPostgres();
    const std::string database = pg.NewDatabase();
    BoardServer server(database);
    const NewBoard board = MakeBoard(database, "Health");
    server.Restart();  // on tables that are there already
    // Idle while the database restarts: its kept connections are dead, and the first request still succeeds.
    ASSERT_EQ(server.Client()->Get(("/api/boards/" + board.code).c_str())->status, 200);
    pg.Stop();
    pg.Start();
    ASSERT_TRUE(pg.Ready());
    const auto first = server.Client()->Get(("/api/boards/" + board.code).c_str());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200) << first->body;
    // Down, health says so and what is down; back, it is ok again.
    pg.Stop();
    const auto down = server.Client()->Get("/api/health");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 503);
    EXPECT_EQ(json::parse(down->body)["down"], json::array({"database"})) << down->body;
    EXPECT_FALSE(down->get_header_value("Retry-After").empty());
    pg.Start();
    ASSERT_TRUE(pg.Ready());
    EXPECT_EQ(server.Client()->Get("/api/health")->status, 200);
    // PostgreSQL's notices (tables there already, connections ended) are not the log's.
    EXPECT_EQ(server.Log().find("NOTICE"), std::string::npos) << server.Log();
}

TEST(BoardFaults, TwoServersShareOnePostgresDatabase) {
    const auto games = ManyGames(30);
    Postgres& pg = RequiredPostgres();
    const std::string database = pg.NewDatabase();
    BoardServer first(database, {"--rate", "0", "--verifiers", "2"});
    BoardServer second(database, {"--rate", "0", "--verifiers", "2"});
    const NewBoard board = MakeBoard(database, "Two");
    Tally tally;
    const auto giveUpAt = Clock::now() + std::chrono::minutes(3);
    // Each game goes to both servers, from two clients at once.
    Clients(8, 2 * games.size(), [&](int c, std::size_t i) {
        SendUntilAnswered(c % 2 ? first : second, board.code, games[i / 2], i / 2, tally, giveUpAt, nullptr,
                          "127.0.1." + std::to_string(c + 1));
    }).Join();
    Print("two servers", tally, 0);
    EXPECT_EQ(tally.statuses[201], static_cast<int>(games.size()));
    const json seenByFirst = Entries(first, board.code), seenBySecond = Entries(second, board.code);
    EXPECT_EQ(seenByFirst, seenBySecond);
    EXPECT_EQ(Ids(seenByFirst), Acknowledged(tally));
}

TEST(BoardFaults, SlowClientsAreCutOffWithoutHoldingOthers) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0", "--timeout", "2", "--body-timeout", "2"});
    const NewBoard board = MakeBoard(database, "Slow");
    // Half send their headers a byte at a time, half their body; each far longer than the server waits.
    constexpr int kSlow = 8;
    std::vector<bool> cut(kSlow);
    std::vector<double> heldFor(kSlow);
    std::vector<std::thread> slow;
    for (int s = 0; s < kSlow; ++s) {
        slow.emplace_back([&, s] {
            Connection c(server.Port(), "127.0.2." + std::to_string(s + 1));
            const auto start = Clock::now();
            const std::string head = "POST /api/boards/" + board.code +
                                     "/games?name=SLOW HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n";
            if (s % 2) c.Send(head);
            bool sending = true;
            for (int i = 0; i < 100 && sending; ++i) {
                sending = c.Send(s % 2 ? std::string("z") : head.substr(i % head.size(), 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            cut[static_cast<std::size_t>(s)] = !sending || c.ClosedWithin(1);
            heldFor[static_cast<std::size_t>(s)] = std::chrono::duration<double>(Clock::now() - start).count();
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Meanwhile everybody else is served.
    auto client = server.Client();
    for (int i = 0; i < 10; ++i) {
        const auto answer = client->Get("/api/health");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    const auto sent =
        client->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(), TheGames().free[0], "text/plain");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 201);
    for (auto& t : slow) t.join();
    for (int s = 0; s < kSlow; ++s) {
        EXPECT_TRUE(cut[static_cast<std::size_t>(s)]) << s;
        // Cut off near the server's two seconds, not after the client's ten.
        EXPECT_LT(heldFor[static_cast<std::size_t>(s)], 8.0) << s;
    }
    // A body far over the limit is refused before it is sent.
    Connection huge(server.Port());
    huge.Send("POST /api/boards/" + board.code +
              "/games?name=BIG HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_TRUE(huge.ReadToEnd().starts_with("HTTP/1.1 413"));
}

TEST(BoardFaults, AClassConnectingAtOnceIsQueuedNotDropped) {
    Scratch scratch;
    BoardServer server((scratch.Path() / "board.sqlite").string(), {"--rate", "0"});
    // A server too busy to accept: the kernel still takes whole handshakes, as
    // many as the listening socket's backlog holds.
    ::kill(server.Pid(), SIGSTOP);
    constexpr int kClass = 60;
    std::vector<std::unique_ptr<Connection>> pupils;
    while (pupils.size() < kClass) {
        // Four homes with fifteen connections each: within what one client may hold.
        pupils.push_back(
            std::make_unique<Connection>(server.Port(), "127.0.3." + std::to_string(pupils.size() % 4 + 1)));
        if (!pupils.back()->Connected()) break;
    }
    ::kill(server.Pid(), SIGCONT);
    int answered = 0;
    for (auto& pupil : pupils) {
        if (pupil->Send("GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") &&
            pupil->ReadToEnd().starts_with("HTTP/1.1 200")) {
            ++answered;
        }
    }
    EXPECT_EQ(answered, kClass);
}

TEST(BoardFaults, OneAddressIsHeldToItsRate) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    // Behind a proxy on loopback: the address it appends is the client's. One submission in ten seconds.
    BoardServer server(database, {"--rate", "6", "--burst", "2", "--proxy", "127.0.0.1"});
    const NewBoard board = MakeBoard(database, "Rate");
    struct Case {
        const char* from;  // the peer
        const char* forwardedFor;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1", "10.0.0.1", 422},
        {"127.0.0.1", "10.0.0.1", 422},
        {"127.0.0.1", "10.0.0.1", 429},
        {"127.0.0.1", "10.0.0.2", 422},                      // another client has a bucket of its own
        {"127.0.0.1", "10.0.0.9, 10.0.0.1", 429},            // what the client itself put first counts for nothing
        {"127.0.0.1", "10.0.0.1, 10.0.0.2, 10.0.0.3", 422},  // the last one counts
        {"127.0.0.1", "10.0.0.3", 422},
        {"127.0.0.1", "10.0.0.3", 429},
        // A client that is not the proxy names nobody but itself.
        {"127.0.0.2", "10.0.0.4", 422},
        {"127.0.0.2", "10.0.0.5", 422},
        {"127.0.0.2", "10.0.0.6", 429},
    };
    for (const Case& c : cases) {
        const auto answer =
            server.ClientFrom(c.from)->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(),
                                            {{"X-Forwarded-For", c.forwardedFor}}, "no replay", "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << c.from << " for " << c.forwardedFor;
        // Nine seconds and a bit to wait at one in ten seconds: said as ten.
        if (c.status == 429) {
            EXPECT_EQ(answer->get_header_value("Retry-After"), "10") << c.forwardedFor;
        }
    }
    // Reading is never limited.
    EXPECT_EQ(server.Client()->Get(("/api/boards/" + board.code).c_str())->status, 200);

    // A burst of one lets the first submission through, and only that.
    BoardServer one((scratch.Path() / "one.sqlite").string(), {"--rate", "6", "--burst", "1"});
    const NewBoard other = MakeBoard((scratch.Path() / "one.sqlite").string(), "One");
    for (const int status : {422, 429}) {
        const auto answer =
            one.Client()->Post(("/api/boards/" + other.code + "/games?name=ADA").c_str(), "no replay", "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, status);
    }
}

}  // namespace
}  // namespace board_test
