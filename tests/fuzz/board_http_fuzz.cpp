#ifdef ZIFRON_HAVE_BOARD
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "board/connections.h"
#include "board/http_server.h"
#include "board/secrets.h"
#include "board/service.h"
#include "board/store.h"
#include "board/verifier.h"
#include "fuzz/fuzz_targets.h"

namespace fuzz {
namespace {

// The real front on loopback, made once for the process, on a store in memory.
struct Front {
    std::unique_ptr<board::Store> store = board::OpenSqliteStore(":memory:");
    board::NullVerifier verifier;
    std::unique_ptr<board::Service> service;
    std::unique_ptr<board::HttpFront> front;
    int port = 0;

    Front() {
        store->AddBoard({"ACDEFG", "Club", std::nullopt, board::Sha256Hex("admin-token-of-the-club-board-000")});
        board::ServiceSettings settings;
        settings.version = "fuzz";
        settings.submissionsPerMinute = 0;
        settings.allowOrigins = {"https://school.example"};
        service = std::make_unique<board::Service>(*store, verifier, settings);
        board::FrontSettings frontSettings;
        // A request the input leaves unfinished is cut off soon.
        frontSettings.limits.headers = std::chrono::milliseconds(300);
        frontSettings.limits.body = std::chrono::milliseconds(300);
        frontSettings.workers = 2;
        front = std::make_unique<board::HttpFront>(*service, frontSettings);
        std::string error;
        bool inUse = false;
        const int listening = board::ListenOn("127.0.0.1", 0, 64, error, inUse);
        port = board::BoundPort(listening);
        if (listening < 0 || !front->Start(listening, error)) std::abort();
    }
};

Front& TheFront() {
    static Front* front = new Front;  // never ended: its threads serve until the process exits
    return *front;
}

// libFuzzer's timeout alarm interrupts system calls: an interrupted call is
// no answer from the server.
bool Connected(int fd, const sockaddr_in& address) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    if (errno != EINTR) return false;
    // The connection goes on being made: wait until it is.
    pollfd ready{fd, POLLOUT, 0};
    while (::poll(&ready, 1, 3000) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ready.revents & POLLOUT && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

std::string Exchange(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::string answer;
    if (Connected(fd, address)) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

int Status(const std::string& answer) {
    if (answer.size() < 12 || !answer.starts_with("HTTP/1.1 ")) return -1;
    for (int i = 9; i < 12; ++i) {
        if (answer[static_cast<std::size_t>(i)] < '0' || answer[static_cast<std::size_t>(i)] > '9') return -1;
    }
    return std::stoi(answer.substr(9, 3));
}

}  // namespace

std::string BoardHttp(Input data) {
    Front& front = TheFront();
    // The end of a header block after the input: most inputs are then a whole
    // request, answered at once, rather than one the server waits out.
    const std::string answer = Exchange(front.port, std::string(data.begin(), data.end()) + "\r\n\r\n");
    if (!answer.empty()) {
        const int status = Status(answer);
        if (status < 100) return "not an HTTP answer: " + answer.substr(0, 200);
        // A 500 is the service's own fault; the library's 505 and 501 answer what HTTP it does not speak.
        if (status >= 500 && status != 503 && status != 505 && status != 501) return answer.substr(0, 200);
    }
    static int inputs = 0;
    if (++inputs % 64 == 0) {
        const std::string health = Exchange(front.port, "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
        if (Status(health) != 200) return "the server no longer answers: " + health.substr(0, 200);
    }
    return {};
}

}  // namespace fuzz
#endif
