// The board's whole HTTP API against the real server, once on SQLite and once
// on PostgreSQL: what it takes, what it refuses and with which code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "board/games.h"
#include "board/harness.h"

namespace board_test {
namespace {

using nlohmann::json;

class BoardApi : public OnEachStore {
protected:
    void SetUp() override {
        Open({"--rate", "0", "--verifiers", "2", "--allow-origin", "https://school.example"}, true);
        free = MakeBoard(database, "Club");
        seeded = MakeBoard(database, "Class 4b", kSeed);
    }

    json Board(const NewBoard& board, const std::string& query = "") {
        const auto answer = client->Get(("/api/boards/" + board.code + query).c_str());
        if (!answer || answer->status != 200) return {};
        return json::parse(answer->body);
    }

    NewBoard free, seeded;
};

TEST_P(BoardApi, OperatorMakesBoards) {
    const auto health = client->Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(json::parse(health->body), (json{{"ok", true}, {"version", ZIFRON_VERSION}}));

    struct Case {
        const char* what;
        std::string authorization, body;
        int status;
    };
    const Case cases[] = {
        {"no token", "", R"({"title":"T"})", 401},
        {"a wrong token", "Bearer " + std::string(64, 'a'), R"({"title":"T"})", 403},
        {"an empty token", "Bearer ", R"({"title":"T"})", 401},
        {"no title", "Bearer " + operatorToken, R"({"seed":3})", 400},
        {"a seed below 0", "Bearer " + operatorToken, R"({"title":"T","seed":-1})", 400},
        {"a seed of 2^32", "Bearer " + operatorToken, R"({"title":"T","seed":4294967296})", 400},
        {"not JSON", "Bearer " + operatorToken, "title=T", 400},
        {"101 characters", "Bearer " + operatorToken, json{{"title", std::string(101, 'a')}}.dump(), 400},
        {"a NUL", "Bearer " + operatorToken, R"({"title":"A\u0000B"})", 400},
        {"an escape", "Bearer " + operatorToken, R"({"title":"A\u001b[2JB"})", 400},
        {"a C1 control", "Bearer " + operatorToken, R"({"title":"A\u0085B"})", 400},
        {"a right-to-left override", "Bearer " + operatorToken, R"({"title":"A\u202eB"})", 400},
        {"a directional isolate", "Bearer " + operatorToken, R"({"title":"A\u2067B"})", 400},
        {"a board", "Bearer " + operatorToken, R"({"title":"Chess club <3","seed":42})", 201},
        {"100 characters of which none ASCII", "Bearer " + operatorToken,
         json{{"title",
               [] {
                   std::string t;
                   for (int i = 0; i < 100; ++i) t += "\xc3\xa9";
                   return t;
               }()}}
             .dump(),
         201},
        {"the largest seed", "Bearer " + operatorToken, R"({"title":"T","seed":4294967295})", 201},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
        const auto answer = client->Post("/api/boards", headers, c.body, "application/json");
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
        if (c.status != 201) continue;
        const json made = json::parse(answer->body);
        const std::string code = made["code"];
        EXPECT_TRUE(code.size() >= 6 && code.size() <= 8 &&
                    code.find_first_not_of("ACDEFGHJKMNPQRTUVWXY34679") == std::string::npos)
            << code;
        EXPECT_EQ(made["adminToken"].get<std::string>().size(), 64u);
        const json shown = Board({code, ""});
        const json asked = json::parse(c.body);
        EXPECT_EQ(shown, (json{{"code", code},
                               {"title", asked["title"]},
                               {"seed", asked.value("seed", json())},
                               {"closed", false},
                               {"entries", json::array()}}))
            << c.what;
    }
    EXPECT_EQ(Board(seeded)["seed"], kSeed);
    EXPECT_EQ(client->Get("/api/boards/NOSUCH")->status, 404);
    // The command line takes the same titles.
    const Ran turned = RunBoard({"new-board", "--database", database, "--title",
                                 "Class \xe2\x80\xae"
                                 "4b"});
    EXPECT_EQ(turned.code, 1);
    EXPECT_NE(turned.err.find("without control characters or direction changes"), std::string::npos) << turned.err;
    // The tokens are never in the log.
    EXPECT_EQ(server->Log().find(operatorToken), std::string::npos);
}

TEST_P(BoardApi, RanksVerifiedGamesByAverage) {
    const Games& games = TheGames();
    std::vector<json> made;
    for (std::size_t i = 0; i < games.free.size(); ++i) {
        const auto answer = Submit(free, "player " + std::to_string(i), games.free[i]);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 201) << answer->body;
        made.push_back(json::parse(answer->body));
        EXPECT_EQ(made.back()["name"], "PLAYER " + std::to_string(i));  // as the name entry types it
        EXPECT_GT(made.back()["solved"].get<int>(), 40);
    }
    const json entries = Board(free)["entries"];
    ASSERT_EQ(entries.size(), games.free.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]["rank"], i + 1);
        if (i == 0) continue;
        const double before = std::stod(entries[i - 1]["average"].get<std::string>());
        const double now = std::stod(entries[i]["average"].get<std::string>());
        EXPECT_TRUE(before < now || (before == now && entries[i - 1]["id"] < entries[i]["id"])) << entries.dump();
    }
    // The rank a 201 gave is the one the board shows, as long as no other came between.
    EXPECT_EQ(entries[made.back()["rank"].get<std::size_t>() - 1]["id"], made.back()["id"]);
    const json top = Board(free, "?limit=2")["entries"];
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0], entries[0]);
    EXPECT_EQ(top[1], entries[1]);
    for (const char* limit : {"x", "-1", "1000001", ""}) {
        EXPECT_EQ(client->Get(("/api/boards/" + free.code + "?limit=" + limit).c_str())->status, 400) << limit;
    }

    // Anyone may watch a game: the replay comes back as it was sent.
    const auto replay =
        client->Get(("/api/boards/" + free.code + "/games/" + made[0]["id"].dump() + "/replay").c_str());
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->status, 200);
    EXPECT_EQ(replay->body, games.free[0]);
    EXPECT_EQ(client->Get(("/api/boards/" + free.code + "/games/999999/replay").c_str())->status, 404);

    // A seeded board takes the first game of its deal, whichever way it was played.
    for (const std::string* game : {&games.seeded, &games.seededOther}) {
        const auto answer = Submit(seeded, "Ada", *game);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 201) << answer->body;
    }
    EXPECT_EQ(Board(seeded)["entries"].size(), 2u);
    // A run from the deal is its first game: the one already there, not the second game dealt after it.
    const auto run = Submit(seeded, "Ada", games.seededSecond);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 409) << run->body;
    EXPECT_EQ(Board(seeded)["entries"].size(), 2u);
}

// Replaces the middle "moveto" line with a fixed position and keeps the other lines, so the text
// still has the form of a replay. With 7 such lines the third is replaced, as 7 / 2 is 3. With
// fewer than two the text stays as it was, because the count starts at 1 and does not meet 0.
std::string Tampered(const std::string& replay) {
    // A pick moved away from where it was made.
    std::istringstream lines(replay);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    std::size_t moves = 0;
    for (const std::string& line : all) moves += line.starts_with("moveto ");
    std::string out;
    std::size_t seen = 0;
    for (std::string& line : all) {
        // The counter moves on only for "moveto" lines, since && skips the increment for the
        // others.
        if (line.starts_with("moveto ") && ++seen == moves / 2) line = "moveto 633 5";
        out += line + "\n";
    }
    return out;
}

constexpr std::size_t kMiB = 1024 * 1024;

// The replay with comment lines after it, to exactly `size` bytes.
std::string PaddedTo(const std::string& replay, std::size_t size) {
    std::string out = replay;
    while (out.size() + 81 + 3 <= size) out += "# " + std::string(78, 'x') + "\n";
    out += "# " + std::string(size - out.size() - 3, 'x') + "\n";
    return out;
}

TEST_P(BoardApi, RefusesWithTheDocumentedCodes) {
    const Games& games = TheGames();
    ASSERT_EQ(Submit(free, "FIRST", games.free[0])->status, 201);
    struct Case {
        const char* what;
        const NewBoard* board;
        std::string name, body;
        int status;
        std::string reason;  // the start of the error
    };
    const NewBoard unknown{"XXXXXX", ""};
    const std::string big(kMiB + 1, 'x');
    const Case cases[] = {
        {"an unknown board", &unknown, "ADA", games.free[1], 404, "no such board"},
        {"no name", &free, "", games.free[1], 400, "a name is"},
        {"21 characters", &free, std::string(21, 'A'), games.free[1], 400, "a name is"},
        {"a control character", &free, "A\x01", games.free[1], 400, "a name is"},
        {"not UTF-8", &free, "A\xff", games.free[1], 400, "a name is"},
        {"only blanks", &free, "   ", games.free[1], 400, "a name is"},
        {"a character no key types", &free, "A\xe2\x82\xac", games.free[1], 400, "a name is"},
        {"above 1 MiB", &free, "ADA", big, 413, "a replay is at most 1 MiB"},
        {"not a replay", &free, "ADA", "hello", 422, "unreadable: line 1"},
        {"the same game", &free, "ADA", games.free[0], 409, "this game is on the board"},
        {"the same game written otherwise", &free, "ADA", Rewritten(games.free[0]), 409, "this game is on the board"},
        {"given up", &free, "ADA", games.pause, 422, "ended at the pause question"},
        {"at another speed", &free, "ADA", WithLine(games.free[1], "speed", "speed 2"), 422, "not at speed 1"},
        {"another version", &free, "ADA", WithLine(games.free[1], "program", "program 0.9"), 422,
         "recorded by zifron 0.9, this is zifron " ZIFRON_VERSION},
        {"other pictures", &free, "ADA", WithLine(games.free[1], "pictures", "pictures 0123456789abcdef"), 422,
         "recorded with other pictures"},
        {"a pick moved", &free, "ADA", Tampered(games.free[1]), 422, ""},
        {"another deal on a seeded board", &seeded, "ADA", games.free[1], 422, "another deal than the board's"},
        // At the limits, and taken.
        {"20 characters", &free, std::string(20, 'A'), games.free[1], 201, ""},
        {"exactly 1 MiB", &free, "ADA", PaddedTo(games.free[2], kMiB), 201, ""},
    };
    for (const Case& c : cases) {
        const auto answer = Submit(*c.board, c.name, c.body);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
        const json body = json::parse(answer->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << c.what;
        if (c.status == 201) continue;
        EXPECT_TRUE(body["error"].get<std::string>().starts_with(c.reason)) << c.what << ": " << answer->body;
    }
    EXPECT_EQ(Board(free)["entries"].size(), 3u);
    EXPECT_EQ(Board(seeded)["entries"].size(), 0u);
    // The verifier's private directories are gone.
    std::size_t left = 0;
    for (const auto& item : std::filesystem::directory_iterator(scratch.Path())) {
        left += item.path().filename().string().starts_with("zifron-board-");
    }
    EXPECT_EQ(left, 0u);
}

TEST_P(BoardApi, OnlyTheBoardsAdminRemovesEntries) {
    const auto sent = Submit(free, "ADA", TheGames().free[0]);
    ASSERT_EQ(sent->status, 201);
    const std::string path = "/api/boards/" + free.code + "/games/" + json::parse(sent->body)["id"].dump();
    struct Case {
        const char* what;
        std::string code, authorization;
        int status;
    };
    const Case cases[] = {
        {"no token", free.code, "", 401},
        {"an empty token", free.code, "Bearer ", 401},
        {"another board's token", free.code, "Bearer " + seeded.adminToken, 403},
        {"the token on another board", seeded.code, "Bearer " + free.adminToken, 403},
        // Board B's own code and token reach no entry of board A.
        {"another board, its own token", seeded.code, "Bearer " + seeded.adminToken, 404},
        {"the admin", free.code, "Bearer " + free.adminToken, 204},
        {"the admin again", free.code, "Bearer " + free.adminToken, 404},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
        const std::string target = "/api/boards/" + c.code + path.substr(path.find("/games/"));
        const auto answer = client->Delete(target.c_str(), headers);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
    }
    EXPECT_EQ(Board(free)["entries"].size(), 0u);
    EXPECT_EQ(client->Get((path + "/replay").c_str())->status, 404);
    EXPECT_EQ(server->Log().find(free.adminToken), std::string::npos);
}

TEST_P(BoardApi, NamesAreEscapedWhereShown) {
    // Contains the five characters that matter in HTML text and attributes, plus two letters that
    // show the change to capitals.
    const std::string name = "<b>&\"x'";
    const auto sent = Submit(free, name, TheGames().free[0]);
    ASSERT_EQ(sent->status, 201) << sent->body;
    // The JSON answer has the name in capitals but unescaped. The escaped form belongs to the page
    // alone, or it would be escaped twice there.
    EXPECT_EQ(json::parse(sent->body)["name"], "<B>&\"X'");
    const auto page = client->Get(("/b/" + free.code).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The name is changed to capitals first and escaped afterwards; the other order would give
    // "&LT;".
    EXPECT_NE(page->body.find("&lt;B&gt;&amp;&quot;X&#39;"), std::string::npos) << page->body;
    EXPECT_EQ(page->body.find("<B>"), std::string::npos);
    // The page has to refer to the games through the API path of its own board.
    EXPECT_NE(page->body.find("/api/boards/" + free.code + "/games/"), std::string::npos);
    EXPECT_EQ(client->Get("/b/NOSUCH")->status, 404);
}

TEST_P(BoardApi, AnswersOnlyNamedOriginsAndCounts) {
    struct Case {
        const char* method;
        std::string origin;
        bool allowed;
    };
    const Case cases[] = {
        {"GET", "https://school.example", true},
        {"GET", "https://elsewhere.example", false},
        // A server that does not serve the page has no origin of its own to answer.
        {"GET", "http://127.0.0.1:" + std::to_string(server->Port()), false},
        {"OPTIONS", "https://school.example", true},
    };
    for (const Case& c : cases) {
        const httplib::Headers headers = {{"Origin", c.origin}};
        const auto answer = std::string(c.method) == "GET"
                                ? client->Get("/api/health", headers)
                                : client->Options(("/api/boards/" + free.code + "/games").c_str(), headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
        if (std::string(c.method) == "OPTIONS") {
            EXPECT_EQ(answer->status, 204);
            EXPECT_NE(answer->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
        }
    }
    ASSERT_EQ(Submit(free, "ADA", TheGames().free[0])->status, 201);
    const auto metrics = client->Get("/api/metrics");
    ASSERT_TRUE(metrics);
    for (const char* line :
         {"zifron_board_requests_total{status=\"201\"} 1\n",
          "zifron_board_verifications_total{outcome=\"accepted\"} 1\n", "zifron_board_verification_seconds_count 1\n",
          "zifron_board_verifiers_busy 0\n", "zifron_board_verifications_waiting 0\n", "zifron_board_verifiers 2\n"}) {
        EXPECT_NE(metrics->body.find(line), std::string::npos) << line << metrics->body;
    }
    // Every family says what it is and of which type, for a scraper to show.
    std::istringstream lines(metrics->body);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#")) continue;
        std::string family = line.substr(0, line.find_first_of("{ "));
        const auto declared = [&](const std::string& name) {
            return metrics->body.find("# TYPE " + name + " ") != std::string::npos;
        };
        for (const std::string part : {"_sum", "_count"}) {
            if (!declared(family) && family.ends_with(part)) family.resize(family.size() - part.size());
        }
        EXPECT_TRUE(declared(family)) << family;
        EXPECT_NE(metrics->body.find("# HELP " + family + " "), std::string::npos) << family;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, BoardApi, EachStore(), StoreName);

}  // namespace
}  // namespace board_test

namespace board_test {
namespace {

TEST(BoardSite, ServesThePageAndAnswersItsOwnOrigin) {
    Scratch scratch;
    std::filesystem::create_directory(scratch.Path() / "site");
    // The temporary stream is closed at the end of the statement, so the page is complete on disk
    // before the server starts.
    std::ofstream(scratch.Path() / "site" / "index.html") << "<!DOCTYPE html><title>ZIFRON</title>\n";
    const std::string database = (scratch.Path() / "board.sqlite").string();
    // No origin is named here, so an allowed origin below can come only from the server's own
    // address.
    BoardServer server(database, {"--site", (scratch.Path() / "site").string()});
    auto client = server.Client();
    const auto page = client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!DOCTYPE html><title>ZIFRON</title>\n");
    // The database path given to the server lies exactly one level above the site directory, so
    // this request would reach it if ".." were followed.
    EXPECT_EQ(client->Get("/../board.sqlite")->status, 404);
    // The page's own origin is answered without being named; no other is.
    const std::string own = "http://127.0.0.1:" + std::to_string(server.Port());
    // The second origin has the same scheme and host and differs in its port, which is enough to
    // make it another origin.
    for (const std::string& origin : {own, std::string("http://127.0.0.1:1")}) {
        const auto answer = client->Get("/api/health", {{"Origin", origin}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), origin == own ? own : "") << origin;
    }
}

}  // namespace
}  // namespace board_test

namespace board_test {
namespace {

// A board that answers each connection with the next of `answers`, after reading the request.
class FakeBoard {
public:
    explicit FakeBoard(std::vector<std::string> answers) : answers_(std::move(answers)) {
        listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listening_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (const std::string& answer : answers_) {
                const int fd = ::accept(listening_, nullptr, nullptr);
                if (fd < 0) return;
                std::string request;
                char buffer[65536];
                std::size_t want = std::string::npos;
                while (request.size() < want) {
                    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                    if (got <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(got));
                    const auto end = request.find("\r\n\r\n");
                    const auto field = request.find("Content-Length: ");
                    if (end != std::string::npos && field != std::string::npos) {
                        want = end + 4 + std::stoul(request.substr(field + 16));
                    }
                }
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(fd);
            }
        });
    }
    ~FakeBoard() {
        ::shutdown(listening_, SHUT_RDWR);
        thread_.join();
        ::close(listening_);
    }
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;
    [[nodiscard]] int Port() const { return port_; }

private:
    std::vector<std::string> answers_;
    int listening_ = -1, port_ = 0;
    std::thread thread_;
};

std::string Answer(const std::string& status, const std::string& body, const std::string& headers = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nConnection: close\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(BoardSubmit, WaitsWhenTheBoardSaysAndPrintsNothingRaw) {
    Scratch scratch;
    const auto file = scratch.Path() / "game.zifron-replay";
    std::ofstream(file, std::ios::binary) << TheGames().free[0];
    FakeBoard board({Answer("429 Too Many Requests", "{\"error\":\"later\"}\n", "Retry-After: 1\r\n"),
                     Answer("503 Service Unavailable", "{\"error\":\"busy\"}\n", "Retry-After: 1\r\n"),
                     Answer("201 Created", "{\"name\":\"\x1b]0;owned\x07\x1b[2J\xe2\x80\xae\xc2\x9b\xff\"}\n")});
    const Ran ran = RunBoard(
        {"submit", "http://127.0.0.1:" + std::to_string(board.Port()) + "/b/ABCDEF", file.string(), "--name", "Ada"});
    EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
    EXPECT_TRUE(ran.out.starts_with("201 ")) << ran.out;
    for (const char* raw : {"\x1b", "\x07", "\xe2\x80\xae", "\xc2\x9b", "\xff"}) {
        EXPECT_EQ(ran.out.find(raw), std::string::npos) << "raw bytes through: " << ran.out;
    }
    EXPECT_NE(ran.out.find("\\u{001b}]0;owned"), std::string::npos) << ran.out;
    // It says that it waits, each time.
    EXPECT_NE(ran.err.find("waiting 1 s to try again (try 2 of 5)"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("(try 3 of 5)"), std::string::npos) << ran.err;
}

TEST(BoardSubmit, PostsAReplayFromTheCommandLine) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0"});
    const NewBoard board = MakeBoard(database, "Desk");
    const auto file = scratch.Path() / "game.zifron-replay";
    std::ofstream(file, std::ios::binary) << TheGames().free[0];
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/api/boards/" + board.code + "/";
    // The address pupils are given, the board's page, does as well.
    const std::string page = "http://127.0.0.1:" + std::to_string(server.Port()) + "/b/" + board.code;
    const auto other = scratch.Path() / "other.zifron-replay";
    std::ofstream(other, std::ios::binary) << TheGames().free[1];
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string printed;  // the start of it
    };
    const Case cases[] = {
        {{"submit", url, file.string(), "--name", "Ada Lovelace"},
         0,
         "201 {\"id\":1,\"rank\":1,\"name\":\"ADA LOVELACE\""},
        {{"submit", url, file.string(), "--name", "Ada"}, 1, "409 "},
        {{"submit", page, other.string(), "--name", "Ada"}, 0, "201 "},
        {{"submit", page + "/games", other.string(), "--name", "Ada"}, 2, ""},
        {{"submit", url, file.string()}, 2, ""},
        {{"submit", url, (scratch.Path() / "none").string(), "--name", "Ada"}, 2, ""},
        {{"submit", "http://127.0.0.1:1/api/boards/X", file.string(), "--name", "Ada"}, 2, ""},
    };
    for (const Case& c : cases) {
        const Ran ran = RunBoard(c.arguments);
        EXPECT_EQ(ran.code, c.code) << c.arguments.size() << ": " << ran.out;
        EXPECT_TRUE(ran.out.starts_with(c.printed)) << ran.out;
    }
}

}  // namespace
}  // namespace board_test

namespace board_test {
namespace {

TEST(BoardSettings, FileLinesGoUnderTheCommandLine) {
    Scratch scratch;
    const auto settings = scratch.Path() / "zifron-board.conf";
    // Covers a comment, a blank line, and a key written with and without blanks around the equals
    // sign.
    std::ofstream(settings) << "# the settings\n\nallow-origin = https://a.example\nallow-origin=https://b.example\n"
                               "verifiers = 3\n";
    BoardServer server((scratch.Path() / "board.sqlite").string(), {"--config", settings.string(), "--verifiers", "2"});
    auto client = server.Client();
    // Both origins must be allowed: a repeated key adds a value and does not replace the earlier
    // one.
    for (const char* origin : {"https://a.example", "https://b.example"}) {
        const auto answer = client->Get("/api/health", {{"Origin", origin}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), origin);
    }
    const auto metrics = client->Get("/api/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("zifron_board_verifiers 2\n"), std::string::npos) << metrics->body;
}

}  // namespace
}  // namespace board_test
