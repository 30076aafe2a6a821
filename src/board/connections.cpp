#include "board/connections.h"

#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "board/client_address.h"

namespace board {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWatchEvery = std::chrono::milliseconds(200);

// Often enough to cut off a request near its time.
std::chrono::milliseconds WatchEvery(const ConnectionLimits& limits) {
    return std::max(std::chrono::milliseconds(10), std::min({kWatchEvery, limits.headers / 4, limits.body / 4}));
}

// Said before a byte is read: whatever the client sent is dropped unread.
const std::string& TooMany() {
    static const std::string body = "{\"error\":\"too many connections\"}\n";
    static const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 5\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    return answer;
}

void Refuse(int fd) {
    (void)::send(fd, TooMany().data(), TooMany().size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    char drain[4096];
    for (int i = 0; i < 16 && ::recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
}

}  // namespace

ConnectionGuard::Admitted ConnectionGuard::Admit(int fd, const std::string& address) {
    std::lock_guard lock(mutex_);
    // A socket the event loop closed without saying so: its number came back.
    if (const auto stale = peers_.find(fd); stale != peers_.end()) Drop(stale);
    const std::string key = ClientKey(address);
    if (address != limits_.proxy && perClient_[key] >= limits_.perClient) return Admitted::kClientFull;
    if (live_ >= limits_.total) {
        // Room is made by closing the connection idle the longest: between
        // requests, or still sending its headers.
        Peer* oldest = nullptr;
        for (auto& [number, peer] : peers_) {
            if (!peer.cut && peer.phase == Phase::kHeaders && (!oldest || peer.since < oldest->since)) oldest = &peer;
        }
        if (!oldest) return Admitted::kFull;
        Cut(*oldest);
    }
    Peer& peer = peers_[fd];
    peer.fd = fd;
    peer.address = address;
    peer.key = key;
    peer.since = Clock::now();
    ++perClient_[key];
    ++live_;
    return Admitted::kYes;
}

ConnectionGuard::Peer* ConnectionGuard::Started(int fd) {
    std::lock_guard lock(mutex_);
    const auto found = peers_.find(fd);
    return found == peers_.end() ? nullptr : &found->second;
}

void ConnectionGuard::HeadersDone(Peer* peer) {
    if (!peer) return;
    std::lock_guard lock(mutex_);
    peer->phase = Phase::kBody;
    peer->since = Clock::now();
}

void ConnectionGuard::Answering(Peer* peer) {
    if (!peer) return;
    std::lock_guard lock(mutex_);
    peer->phase = Phase::kAnswering;
}

void ConnectionGuard::Completed(Peer* peer) {
    if (!peer) return;
    std::lock_guard lock(mutex_);
    peer->phase = Phase::kHeaders;
    peer->since = Clock::now();
}

void ConnectionGuard::Closed(Peer* peer) {
    if (!peer) return;
    std::lock_guard lock(mutex_);
    if (const auto found = peers_.find(peer->fd); found != peers_.end() && &found->second == peer) Drop(found);
}

void ConnectionGuard::Forget(int fd) {
    std::lock_guard lock(mutex_);
    if (const auto found = peers_.find(fd); found != peers_.end()) Drop(found);
}

void ConnectionGuard::Drop(std::unordered_map<int, Peer>::iterator it) {
    if (!it->second.cut) --live_;
    if (const auto count = perClient_.find(it->second.key); count != perClient_.end() && --count->second == 0) {
        perClient_.erase(count);
    }
    peers_.erase(it);
}

void ConnectionGuard::Cut(Peer& peer) {
    // The event loop sees the end of the stream and closes the socket itself,
    // so that its number is not reused under it.
    ::shutdown(peer.fd, SHUT_RDWR);
    peer.cut = true;
    --live_;
}

void ConnectionGuard::Expire() {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    for (auto& [fd, peer] : peers_) {
        if (peer.cut) continue;
        if ((peer.phase == Phase::kHeaders && now - peer.since > limits_.headers) ||
            (peer.phase == Phase::kBody && now - peer.since > limits_.body)) {
            Cut(peer);
        }
    }
}

std::size_t ConnectionGuard::Open() const {
    std::lock_guard lock(mutex_);
    return live_;
}

const std::string& ConnectionGuard::Address(const Peer* peer) const { return peer->address; }

int ListenOn(const std::string& host, int port, int backlog, std::string& error, bool& inUse) {
    inUse = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const std::string name =
        host.size() > 1 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
    if (const int rc = ::getaddrinfo(name.empty() ? nullptr : name.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = "cannot listen on " + host + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        // Only a port left in TIME_WAIT is taken again: never SO_REUSEPORT, which would share it with another server.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, backlog) != 0) {
            inUse = inUse || errno == EADDRINUSE;
            error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (inUse) error = "port " + service + " on " + host + " is in use by another program";
    return fd;
}

int BoundPort(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

Acceptor::Acceptor(int listening, ConnectionGuard& guard, Hand hand, Refused refused)
    : listening_(listening),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      guard_(guard),
      hand_(std::move(hand)),
      refused_(std::move(refused)),
      thread_([this] { Loop(); }) {}

Acceptor::~Acceptor() {
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
}

void Acceptor::Loop() {
    const auto every = WatchEvery(guard_.Limits());
    auto nextWatch = Clock::now() + every;
    std::size_t peak = 0;
    for (;;) {
        pollfd fds[2] = {{listening_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextWatch - Clock::now()).count();
        ::poll(fds, 2, static_cast<int>(std::max<long>(0, wait)));
        if (fds[1].revents) return;
        // A burst of connections is taken whole, a bounded number at a time.
        for (int i = 0; i < 256 && (fds[0].revents & POLLIN); ++i) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int fd =
                ::accept4(listening_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // Out of descriptors: the watch frees some; meanwhile the kernel queues the rest.
                if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                break;
            }
            const int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            const std::string text = AddressText(reinterpret_cast<sockaddr*>(&address));
            if (guard_.Admit(fd, text) != ConnectionGuard::Admitted::kYes) {
                Refuse(fd);
                refused_();
                continue;
            }
            if (!hand_(fd, reinterpret_cast<sockaddr*>(&address), length)) guard_.Forget(fd);
        }
        if (Clock::now() >= nextWatch) {
            guard_.Expire();
            nextWatch = Clock::now() + every;
            // What thousands of connections took goes back to the system once they are gone.
            const std::size_t open = guard_.Open();
            peak = std::max(peak, open);
            if (peak > 256 && open < peak / 4) {
                ::malloc_trim(0);
                peak = open;
            }
        }
    }
}

}  // namespace board
