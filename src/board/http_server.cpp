#include "board/http_server.h"

#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include <httplib.h>

#include "board/text.h"

namespace board {
namespace {

using Clock = std::chrono::steady_clock;

// Set by the routing of the request this thread serves, read by its log line.
thread_local Clock::time_point requestStart;
thread_local double requestVerifySeconds = 0;
// Whether the metrics have the answer already: counted before it is sent, so
// that a client that reads the metrics right after finds its answer there.
thread_local bool requestCounted = false;

constexpr std::uint64_t kDrainedBytes = 4 * kMaxReplayBytes;
// Room for a whole class connecting at once.
constexpr int kListenBacklog = 511;

Request Converted(const httplib::Request& in, std::string body) {
    Request out;
    out.method = in.method;
    out.path = in.path;
    for (const auto& [name, value] : in.params) out.query.emplace(name, value);
    for (const auto& [name, value] : in.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        out.headers.emplace(lower, value);
    }
    out.body = std::move(body);
    out.remote = in.remote_addr;
    return out;
}

void Answer(Service& service, const Response& from, httplib::Response& to) {
    service.Count(from.status);
    requestCounted = true;
    to.status = from.status;
    for (const auto& [name, value] : from.headers) to.set_header(name.c_str(), value);
    if (!from.contentType.empty()) to.set_content(from.body, from.contentType.c_str());
    requestVerifySeconds = from.verifySeconds;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int Serve(Service& service, const ServerSettings& settings) {
    // Signals come to one thread that stops the server; the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    const std::size_t threads = settings.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_read_timeout(settings.timeoutSeconds, 0);
    server.set_write_timeout(settings.timeoutSeconds, 0);
    // One request a connection: what a client sends after an answer it did
    // not wait for (a body cut off for its time or size) is never read as
    // another request, which could hold a thread as long as it trickles.
    server.set_keep_alive_max_count(1);
    server.set_payload_max_length(kMaxReplayBytes);
    // The library listens with a backlog of 5: when a class submits at once and
    // the accepting thread is slow to run, connections are dropped and clients
    // wait seconds or give up. A second listen() sets a new backlog.
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    if (settings.siteDir && !server.set_mount_point("/", *settings.siteDir)) {
        std::fprintf(stderr, "zifron-board: cannot serve %s\n", settings.siteDir->c_str());
        return 2;
    }

    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        requestStart = Clock::now();
        requestVerifySeconds = 0;
        requestCounted = false;
        // Far too big: said before a byte of the body is taken. A body a little
        // over the limit is read and dropped, so that the client sees the answer.
        if (req.has_header("Content-Length")) {
            const std::string length = req.get_header_value("Content-Length");
            if (length.size() > 9 || std::stoull("0" + length) > kDrainedBytes) {
                res.status = 413;
                res.set_header("Connection", "close");
                res.set_content("{\"error\":\"a replay is at most 1 MiB\"}\n", "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto plain = [&service](const httplib::Request& req, httplib::Response& res) {
        Answer(service, service.Handle(Converted(req, req.body)), res);
    };
    const int timeout = settings.timeoutSeconds;
    const auto withBody = [&service, timeout](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& reader) {
        std::string body;
        bool tooBig = false, late = false;
        const auto deadline = requestStart + std::chrono::seconds(timeout);
        const bool read = reader([&](const char* data, std::size_t length) {
            if (Clock::now() > deadline) {
                late = true;
                return false;
            }
            if (body.size() + length > kMaxReplayBytes) {
                tooBig = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        tooBig = tooBig || res.status == 413;
        if (!read || tooBig || late) {
            Response answer;
            answer.status = tooBig ? 413 : late ? 408 : 400;
            answer.body = tooBig ? "{\"error\":\"a replay is at most 1 MiB\"}\n"
                          : late ? "{\"error\":\"the request took too long\"}\n"
                                 : "{\"error\":\"the body could not be read\"}\n";
            res.set_header("Connection", "close");
            Answer(service, answer, res);
            return;
        }
        Answer(service, service.Handle(Converted(req, std::move(body))), res);
    };
    server.Get(".*", plain);
    server.Delete(".*", plain);
    server.Options(".*", plain);
    server.Post(".*", withBody);

    server.set_logger([&service](const httplib::Request& req, const httplib::Response& res) {
        if (!requestCounted) service.Count(res.status);
        requestCounted = false;  // an answer of the library's own comes without the routing
        const double ms = Milliseconds(Clock::now() - requestStart);
        std::fprintf(stderr, "%s %s %d %.1fms verify %.1fms\n", LogSafe(req.method).c_str(), LogSafe(req.path).c_str(),
                     res.status, ms, requestVerifySeconds * 1000);
        requestVerifySeconds = 0;
    });

    int port = settings.port;
    if (port == 0) {
        port = server.bind_to_any_port(settings.host);
    } else if (!server.bind_to_port(settings.host, port)) {
        port = -1;
    }
    if (port >= 0 && ::listen(listening, kListenBacklog) != 0) port = -1;
    if (port < 0) {
        std::fprintf(stderr, "zifron-board: cannot listen on %s:%d\n", settings.host.c_str(), settings.port);
        return 2;
    }
    std::fprintf(stderr, "zifron-board: listening on http://%s:%d\n", settings.host.c_str(), port);
    std::fflush(stderr);

    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const bool served = server.listen_after_bind();
    // Woken by a signal of our own if the server stopped for another reason.
    if (stopper.joinable()) {
        ::kill(::getpid(), SIGTERM);
        stopper.join();
    }
    return served ? 0 : 1;
}

}  // namespace board
