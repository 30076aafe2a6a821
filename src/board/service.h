// The board's HTTP API, apart from any HTTP library: a request in, a response
// out. The server feeds it from sockets, the fuzzer from bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/store.h"
#include "board/verifier.h"
#include "board/verify_queue.h"

namespace board {

constexpr std::size_t kMaxReplayBytes = 1 << 20;

struct Request {
    std::string method;
    std::string path;  // without the query
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string remote;  // the peer's address
};

struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    double verifySeconds = 0;  // for the log line
    std::string reason;        // why a 422, for the log line
};

struct ServiceSettings {
    std::string version;
    std::size_t verifiers = 1;
    std::optional<std::string> operatorTokenHash;
    std::vector<std::string> allowOrigins;
    bool servesSite = false;  // its own origin is then allowed too
    // The game's page, for the board page's links that play and watch there: "/" when it is served here.
    std::optional<std::string> pageUrl;
    double submissionsPerMinute = 30;  // per client (an IPv6 /64 is one); 0: no limit
    double burst = 40;                 // a class finishing together behind one address
    std::size_t verifyWaiting = 32;    // submissions waiting for a verifier, in all
    std::size_t verifyWaitingPerClient = 8;
    // Without it the metrics are answered on loopback only.
    std::optional<std::string> metricsTokenHash;
    // The reverse proxy whose X-Forwarded-For names the client, for the rate.
    std::optional<std::string> proxy;
};

class Service {
public:
    Service(Store& store, Verifier& verifier, ServiceSettings settings);
    Response Handle(const Request& request);
    // Told of every answer the server sent, for the metrics.
    void Count(int status);
    // The client's address: the peer's, or the one its proxy vouches for.
    [[nodiscard]] std::string ClientOf(const Request& request) const;
    // Submissions waiting for a verifier are answered 503; no more wait.
    void Close();
    // Deletes the entries past their board's retention; done at start and then at most daily.
    void RemoveExpired();

private:
    Response Health();
    Response Metrics(const Request& request);
    Response ShowBoard(const std::string& code, const Request& request);
    Response NewBoard(const Request& request);
    Response Submit(const std::string& code, const Request& request);
    Response GetReplay(const std::string& code, std::int64_t id, const Request& request);
    Response Remove(const std::string& code, std::int64_t id, const Request& request);
    Response Routed(const Request& request);
    // A class's board: its roster, its teacher's view, who may see a private one.
    Response PupilsApi(const std::string& code, const Request& request);
    Response Teacher(const std::string& code, const std::vector<std::string>& rest, const Request& request);
    [[nodiscard]] bool MaySee(const BoardRow& row, const Request& request);
    [[nodiscard]] bool SignedIn(const BoardRow& row, const Request& request);
    // Whether the request came to the proxy over TLS, as the configured proxy says.
    [[nodiscard]] bool OverTls(const Request& request) const;
    void AddCors(const Request& request, Response& response) const;
    // The board page's address, as the game's page is to reach it.
    [[nodiscard]] std::string BoardUrl(const std::string& code, const Request& request) const;
    // Seconds to wait before the address may submit again; 0: it may now.
    double RateWait(const std::string& address);

    Store& store_;
    Verifier& verifier_;
    ServiceSettings settings_;
    VerifyQueue queue_;

    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex rateMutex_;
    std::unordered_map<std::string, Bucket> buckets_;

    std::mutex sweepMutex_;
    std::chrono::steady_clock::time_point nextSweep_{};

    std::mutex metricsMutex_;
    std::map<int, std::uint64_t> statuses_;
    std::map<std::string, std::uint64_t> verifications_;  // by outcome
    double verifySeconds_ = 0;
    std::uint64_t verifyCount_ = 0;
};

// What a board holds, as JSON (names escaped as JSON escapes them); a rank of 0 is not known.
std::string EntryJson(const Entry& entry, int rank);

}  // namespace board
