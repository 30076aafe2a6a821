// The connections the server holds, and the limits on them: at most so many
// from one client and in all, idle ones closed first when full, and a request
// that has not come whole in time cut off. The event loop only serves; the
// acceptor here decides who gets in.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace board {

struct ConnectionLimits {
    std::size_t perClient = 16;
    std::size_t total = 16384;
    std::chrono::milliseconds headers{10'000};  // from connecting, or the last answer, to the end of the headers
    std::chrono::milliseconds body{30'000};     // from the end of the headers
    // A reverse proxy carries every client's connections: it has no per-client limit.
    std::string proxy;
};

class ConnectionGuard {
public:
    explicit ConnectionGuard(ConnectionLimits limits) : limits_(limits) {}
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    struct Peer;
    enum class Admitted { kYes, kClientFull, kFull };
    Admitted Admit(int fd, const std::string& address);
    // Told by the event loop: the socket's peer, once it serves it.
    Peer* Started(int fd);
    void HeadersDone(Peer* peer);
    void Answering(Peer* peer);
    void Completed(Peer* peer);  // ready for the next request
    void Closed(Peer* peer);
    void Forget(int fd);  // never handed over
    // Cuts off those past their time.
    void Expire();
    [[nodiscard]] std::size_t Open() const;
    [[nodiscard]] const ConnectionLimits& Limits() const { return limits_; }
    [[nodiscard]] const std::string& Address(const Peer* peer) const;

private:
    enum class Phase { kHeaders, kBody, kAnswering };
    void Cut(Peer& peer);
    void Drop(std::unordered_map<int, Peer>::iterator it);

    const ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<int, Peer> peers_;
    std::unordered_map<std::string, std::size_t> perClient_;
    std::size_t live_ = 0;  // not cut off yet
    friend struct Peer;
};

struct ConnectionGuard::Peer {
    int fd = -1;
    std::string address, key;
    Phase phase = Phase::kHeaders;
    std::chrono::steady_clock::time_point since;
    bool cut = false;
};

// A listening TCP socket; -1 and why when it cannot be had. A port another
// process listens on is not shared: `inUse` says so.
int ListenOn(const std::string& host, int port, int backlog, std::string& error, bool& inUse);
int BoundPort(int socket);

// Takes connections from a listening socket, admits them through the guard
// and hands them over; those not admitted get a short 503 and are closed.
class Acceptor {
public:
    using Hand = std::function<bool(int fd, const sockaddr* address, socklen_t length)>;
    using Refused = std::function<void()>;
    Acceptor(int listening, ConnectionGuard& guard, Hand hand, Refused refused);
    ~Acceptor();  // stops taking connections
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

private:
    void Loop();
    int listening_;
    int wake_;
    ConnectionGuard& guard_;
    Hand hand_;
    Refused refused_;
    std::thread thread_;
};

}  // namespace board
