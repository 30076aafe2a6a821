// The HTTP front against what a hostile network sends it, on loopback and
// bounded in count: floods of headers, thousands of idle or trickling
// sockets, too many connections from one client, and what every answer must
// carry for a browser.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <thread>

#include "board/client_address.h"
#include "board/games.h"
#include "board/harness.h"
#include "board/secrets.h"
#include "board/verify_queue.h"

namespace board_test {
namespace {

using nlohmann::json;

#ifdef ZIFRON_SANITIZED
constexpr int kIdleSockets = 600;  // the sanitizers' shadow memory makes each one dear
#else
constexpr int kIdleSockets = 3000;
#endif
constexpr double kMemoryCeilingMiB = 200;

std::string Get(const std::string& path, const std::string& headers = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n";
}

// 16 connections a client: sockets come from 127.0.N.M, as many addresses as needed.
std::string Address(int socket, int block = 10) {
    const int client = socket / 16;
    return "127." + std::to_string(block + client / 250) + "." + std::to_string(client % 250 + 1) + ".1";
}

TEST(BoardFront, HeadersAndBodiesAreBounded) {
    Scratch scratch;
    BoardServer server((scratch.Path() / "board.sqlite").string(), {"--rate", "0"});
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
    const Case cases[] = {
        {"15 KiB of headers", Get("/api/health", "X-a: " + std::string(15 * 1024, 'a') + "\r\n"), 200},
        {"17 KiB in one header", Get("/api/health", "X-a: " + std::string(17 * 1024, 'a') + "\r\n"), 431},
        {"3000 small headers", Get("/api/health", many), 431},
        {"a 17 KiB request line", Get("/api/health?" + std::string(17 * 1024, 'q')), 431},
        {"a 25-digit Content-Length",
         "POST /api/boards/X/games?name=A HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000000000000000\r\n\r\n",
         413},
        {"a Content-Length that is no number",
         "POST /api/boards/X/games?name=A HTTP/1.1\r\nHost: x\r\nContent-Length: 12a\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusOf(Exchange(server.Port(), c.request)), c.status) << c.what;
    }

    // A flood of headers from many connections at once: each is cut at its limit, and the memory stays low.
    std::vector<std::thread> flood;
    std::atomic<int> refused{0};
    for (int t = 0; t < 32; ++t) {
        flood.emplace_back([&, t] {
            Connection c(server.Port(), Address(t, 20));
            c.Send("GET /api/health HTTP/1.1\r\nHost: x\r\n");
            const std::string line = "X-n: " + std::string(1000, 'n') + "\r\n";
            for (int i = 0; i < 4000 && c.Send(line); ++i) {
            }
            const std::string answer = c.ReadToEnd(5);
            if (answer.empty() || StatusOf(answer) == 431) ++refused;
        });
    }
    for (auto& t : flood) t.join();
    EXPECT_EQ(refused, 32);
    EXPECT_LT(server.PeakMemoryMiB(), kMemoryCeilingMiB);
    EXPECT_EQ(StatusOf(Exchange(server.Port(), Get("/api/health"))), 200);
}

TEST(BoardFront, ThousandsOfIdleSocketsLeaveRoomForEveryoneElse) {
    RaiseOpenFileLimit();
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0"});
    const NewBoard board = MakeBoard(database, "Idle");
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < kIdleSockets; ++i) {
        idle.push_back(std::make_unique<Connection>(server.Port(), Address(i)));
        ASSERT_TRUE(idle.back()->Connected()) << i;
        // Half of them trickle the start of a request and stop there.
        if (i % 2) idle.back()->Send("GET /api/health HTTP/1.1\r\nHost: x\r\nX-slow: ");
    }
    // A 17th connection from one client is turned away, with a status.
    const std::string turnedAway = Exchange(server.Port(), Get("/api/health"), Address(0));
    EXPECT_EQ(StatusOf(turnedAway), 503) << turnedAway;
    EXPECT_FALSE(HeaderOf(turnedAway, "Retry-After").empty());
    // Everybody else is served: fresh connections, a health probe and a whole submission.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(StatusOf(Exchange(server.Port(), Get("/api/health"))), 200);
    const auto sent = server.Client()->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(),
                                            TheGames().free[0], "text/plain");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 201);
    EXPECT_LT(server.PeakMemoryMiB(), kMemoryCeilingMiB);
    std::printf("%d idle sockets: server at %.1f MiB (peak %.1f MiB)\n", kIdleSockets, server.MemoryMiB(),
                server.PeakMemoryMiB());
}

TEST(BoardFront, TheProxyMayHoldMoreThanAClient) {
    Scratch scratch;
    BoardServer server((scratch.Path() / "board.sqlite").string(), {"--proxy", "127.0.0.7"});
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 20; ++i) held.push_back(std::make_unique<Connection>(server.Port(), "127.0.0.7"));
    EXPECT_EQ(StatusOf(Exchange(server.Port(), Get("/api/health"), "127.0.0.7")), 200);
}

TEST(BoardFront, WhenFullTheIdleGoFirst) {
    Scratch scratch;
    BoardServer server((scratch.Path() / "board.sqlite").string(), {"--max-connections", "40"});
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<Connection>(server.Port(), Address(i, 30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The newcomer is served; the oldest idle connection made room for it.
    EXPECT_EQ(StatusOf(Exchange(server.Port(), Get("/api/health"))), 200);
    EXPECT_TRUE(idle.front()->ClosedWithin(5));
}

TEST(BoardFront, EveryAnswerIsSafeForABrowser) {
    Scratch scratch;
    std::filesystem::create_directory(scratch.Path() / "site");
    const std::string style = "body{color:red}";
    std::ofstream(scratch.Path() / "site" / "index.html")
        << "<!DOCTYPE html><title>Z</title><style>" << style << "</style><script src=\"a.js\"></script>\n";
    std::ofstream(scratch.Path() / "site" / "a.js") << "console.log(1);\n";
    std::ofstream(scratch.Path() / "site" / ".env") << "SECRET=1\n";  // what an operator left there
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0", "--site", (scratch.Path() / "site").string()});
    const NewBoard board = MakeBoard(database, "Safe");
    const auto sent = server.Client()->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(),
                                            TheGames().free[0], "text/plain");
    ASSERT_TRUE(sent && sent->status == 201);
    const std::string id = json::parse(sent->body)["id"].dump();
    struct Case {
        std::string path;
        int status;
        std::string type;  // the start of the Content-Type
    };
    const Case cases[] = {
        {"/api/health", 200, "application/json; charset=utf-8"},
        {"/api/boards/" + board.code, 200, "application/json; charset=utf-8"},
        {"/api/nothing", 404, "application/json; charset=utf-8"},
        {"/b/" + board.code, 200, "text/html; charset=utf-8"},
        {"/api/boards/" + board.code + "/games/" + id + "/replay", 200, "text/plain; charset=utf-8"},
        {"/api/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"/", 200, "text/html; charset=utf-8"},
        {"/a.js", 200, "text/javascript; charset=utf-8"},
        {"/.env", 404, "application/json; charset=utf-8"},
    };
    for (const Case& c : cases) {
        const std::string answer = Exchange(server.Port(), Get(c.path));
        EXPECT_EQ(StatusOf(answer), c.status) << c.path;
        EXPECT_EQ(HeaderOf(answer, "Content-Type"), c.type) << c.path;
        EXPECT_EQ(HeaderOf(answer, "X-Content-Type-Options"), "nosniff") << c.path;
        const std::string policy = HeaderOf(answer, "Content-Security-Policy");
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << c.path << ": " << policy;
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << c.path << ": " << policy;
        if (c.path.ends_with("/replay")) {
            EXPECT_EQ(HeaderOf(answer, "Content-Disposition"),
                      "attachment; filename=\"zifron-board-" + board.code + "-" + id + ".zifron-replay\"");
        }
        if (c.path == "/") {
            // The page's inline style runs by its hash, and nothing inline else.
            const std::string hash = "'sha256-" + board::Sha256Base64(style) + "'";
            EXPECT_NE(policy.find("style-src 'self' " + hash), std::string::npos) << policy;
        }
    }
}

TEST(BoardFront, MetricsAreForThisMachineOrTheToken) {
    Scratch scratch;
    // A token as an operator may write it by hand: 32 characters at the least, spaces at the end dropped.
    const std::string tokenFile = (scratch.Path() / "metrics.token").string();
    std::ofstream(tokenFile) << std::string(31, 't') << "\n";
    const Ran tooShort = RunBoard({"serve", "--listen", "127.0.0.1:0", "--database",
                                   (scratch.Path() / "b.sqlite").string(), "--metrics-token-file", tokenFile});
    EXPECT_EQ(tooShort.code, 2);
    EXPECT_NE(tooShort.err.find("at least 32 characters"), std::string::npos) << tooShort.err;
    const std::string token(32, 't');
    std::ofstream(tokenFile) << token << " \r\n";
    BoardServer open((scratch.Path() / "a.sqlite").string());
    BoardServer guarded((scratch.Path() / "b.sqlite").string(), {"--metrics-token-file", tokenFile});
    struct Case {
        const BoardServer* server;
        std::string headers;
        int status;
    };
    const Case cases[] = {
        {&open, "", 200},
        // Through a proxy on this machine it is somebody else.
        {&open, "X-Forwarded-For: 203.0.113.9\r\n", 403},
        {&guarded, "", 401},
        {&guarded, "Authorization: Bearer \r\n", 401},
        {&guarded, "Authorization: Bearer " + std::string(40, 'x') + "\r\n", 403},
        {&guarded, "Authorization: Bearer " + token + "\r\n", 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusOf(Exchange(c.server->Port(), Get("/api/metrics", c.headers))), c.status) << c.headers;
    }
}

TEST(BoardFront, APortInUseIsRefused) {
    Scratch scratch;
    BoardServer first((scratch.Path() / "a.sqlite").string());
    const Ran second =
        RunBoard({"serve", "--listen", "127.0.0.1:" + std::to_string(first.Port()), "--database",
                  (scratch.Path() / "b.sqlite").string(), "--pictures", ZIFRON_PLAY_DIR, "--zifron", ZIFRON_BINARY});
    EXPECT_EQ(second.code, 4);
    EXPECT_NE(second.err.find("is in use"), std::string::npos) << second.err;
    // The same port on an address this machine does not have is another fault, said as such.
    const Ran elsewhere =
        RunBoard({"serve", "--listen", "192.0.2.1:" + std::to_string(first.Port()), "--database",
                  (scratch.Path() / "b.sqlite").string(), "--pictures", ZIFRON_PLAY_DIR, "--zifron", ZIFRON_BINARY});
    EXPECT_EQ(elsewhere.code, 3) << elsewhere.err;

    // An IPv6 address in brackets is that address: the port, taken there too, is in use there. Taken on
    // the port of the first server, so that no fault leaves a server listening elsewhere until killed.
    const int taken = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    loopback.sin6_port = htons(static_cast<std::uint16_t>(first.Port()));
    if (::bind(taken, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0 || ::listen(taken, 1) != 0) {
        ::close(taken);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const Ran onIpv6 =
        RunBoard({"serve", "--listen", "[::1]:" + std::to_string(first.Port()), "--database",
                  (scratch.Path() / "b.sqlite").string(), "--pictures", ZIFRON_PLAY_DIR, "--zifron", ZIFRON_BINARY});
    ::close(taken);
    EXPECT_EQ(onIpv6.code, 4) << onIpv6.err;
    EXPECT_EQ(StatusOf(Exchange(first.Port(), Get("/api/health"))), 200);
}

TEST(BoardFront, LogsOneEscapedLineARequest) {
    Scratch scratch;
    const std::string database = (scratch.Path() / "board.sqlite").string();
    BoardServer server(database, {"--rate", "0"});
    const NewBoard board = MakeBoard(database, "Log");
    EXPECT_EQ(StatusOf(Exchange(server.Port(), Get("/api/he%0Alth%1b[31m"))), 404);
    const auto refused = server.ClientFrom("127.0.4.4")
                             ->Post(("/api/boards/" + board.code + "/games?name=ADA").c_str(), "hello", "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    server.Stop();
    const std::string log = server.Log();
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "a terminal escape went through";
    const std::vector<std::string> lines = testing_support::Lines(log);
    ASSERT_GE(lines.size(), 5u) << log;
    // Each line starts with a UTC time to the millisecond: 9 stands for a digit.
    const std::string stamp = "9999-99-99T99:99:99.999Z ";
    const auto stamped = [&](const std::string& line) {
        if (line.size() < stamp.size()) return false;
        for (std::size_t i = 0; i < stamp.size(); ++i) {
            if (stamp[i] == '9' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != stamp[i])
                return false;
        }
        return true;
    };
    for (const std::string& line : lines) EXPECT_TRUE(stamped(line)) << line;
    EXPECT_NE(lines.front().find("listening on http://127.0.0.1:" + std::to_string(server.Port()) + " store sqlite"),
              std::string::npos)
        << lines.front();
    EXPECT_NE(lines.front().find("sandbox: "), std::string::npos) << lines.front();
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    EXPECT_TRUE(has(" 127.0.0.1 GET /api/he\\x0alth\\x1b[31m 404 ")) << log;
    EXPECT_TRUE(has(" 127.0.4.4 POST /api/boards/" + board.code + "/games 422 ")) << log;
    EXPECT_TRUE(has(" 422 ") && has("\"unreadable: line 1")) << log;
    EXPECT_NE(lines.back().find("zifron-board stopped"), std::string::npos) << lines.back();
    EXPECT_EQ(log.find(board.adminToken), std::string::npos);
}

TEST(BoardFront, ClientsAreCountedByAddressAndIpv6ByTheirSlash64) {
    struct Case {
        const char* address;
        const char* key;
    };
    const Case cases[] = {
        {"203.0.113.7", "203.0.113.7"},           {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"}, {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::ffff:198.51.100.4", "198.51.100.4"},  {"not an address", "not an address"},
    };
    for (const Case& c : cases) EXPECT_EQ(board::ClientKey(c.address), c.key) << c.address;
    EXPECT_TRUE(board::IsLoopback("127.3.4.5"));
    EXPECT_TRUE(board::IsLoopback("::1"));
    EXPECT_TRUE(board::IsLoopback("::ffff:127.0.0.1"));
    EXPECT_FALSE(board::IsLoopback("10.0.0.1"));
    EXPECT_FALSE(board::IsLoopback("::2"));
}

TEST(BoardFront, AFreeVerifierGoesToTheClientServedLeastRecently) {
    board::VerifyQueue queue({/*verifiers=*/1, /*waiting=*/4, /*waitingPerClient=*/2});
    std::mutex mutex;
    std::vector<std::string> order;
    std::optional<board::VerifyQueue::Turn> first = queue.Wait("costly");
    ASSERT_TRUE(first);
    std::vector<std::thread> waiting;
    const auto wait = [&](const std::string& client) {
        waiting.emplace_back([&, client] {
            std::optional<board::VerifyQueue::Turn> turn = queue.Wait(client);
            std::lock_guard lock(mutex);
            order.push_back(turn ? client : client + " refused");
        });
        // In this order: each is in the queue before the next comes.
        for (int i = 0; i < 10000 && queue.Waiting() < waiting.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(queue.Waiting(), waiting.size()) << client << " was not made to wait";
    };
    wait("costly");
    wait("costly");
    wait("real");
    // Past the client's share, and past the queue's room: refused at once.
    EXPECT_FALSE(queue.Wait("costly"));
    first.reset();
    for (auto& t : waiting) t.join();
    EXPECT_EQ(order, (std::vector<std::string>{"real", "costly", "costly"}));
    queue.Close();
    EXPECT_FALSE(queue.Wait("real"));
}

TEST(BoardFront, AClientsSecondGameLeavesNoVerifierIdle) {
    board::VerifyQueue queue({/*verifiers=*/2, /*waiting=*/4, /*waitingPerClient=*/2});
    std::optional<board::VerifyQueue::Turn> first = queue.Wait("costly");
    ASSERT_TRUE(first);
    std::thread second([&] { const auto turn = queue.Wait("costly"); });  // one at a time for a client
    for (int i = 0; i < 10000 && queue.Waiting() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Behind it in the queue, another client still gets the free verifier now, not when the first ends.
    std::atomic<bool> served{false};
    std::thread other([&] {
        const auto turn = queue.Wait("real");
        served = true;
    });
    for (int i = 0; i < 10000 && !served; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(served);
    first.reset();
    second.join();
    other.join();
}

}  // namespace
}  // namespace board_test
