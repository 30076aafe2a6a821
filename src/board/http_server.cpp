#include "board/http_server.h"

#include <microhttpd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include "board/request_log.h"

namespace board {
namespace {

using Clock = std::chrono::steady_clock;

// A body a little over the limit is read and dropped, so that the client, still
// sending, sees the answer; one far over it is refused before it is sent.
constexpr std::size_t kDrainedBytes = 4 * kMaxReplayBytes;
// Bodies held at once while they come in: past it, a body is dropped and answered 503.
constexpr std::size_t kBodyBudget = 48 * kMaxReplayBytes;
std::atomic<std::size_t> bodyBytes{0};
// Room for a request's line and headers at their limit, and for the answer's headers.
constexpr std::size_t kConnectionMemory = 32 * 1024;
constexpr std::size_t kMemoryIncrement = 2048;

// Every answer: a browser sniffs no type, frames nothing, runs nothing it was not meant to.
constexpr const char* kApiPolicy = "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string WithCharset(const std::string& type) {
    if (type.empty() || type.find("charset=") != std::string::npos) return type;
    if (type.starts_with("text/") || type.starts_with("application/json")) return type + "; charset=utf-8";
    return type;
}

MHD_Result Collect(void* into, MHD_ValueKind kind, const char* key, std::size_t keySize, const char* value,
                   std::size_t valueSize) {
    auto& request = *static_cast<Request*>(into);
    const std::string name(key, keySize), text = value ? std::string(value, valueSize) : std::string();
    if (kind == MHD_HEADER_KIND) {
        // Headers given twice are joined as HTTP joins them.
        auto [it, added] = request.headers.emplace(Lower(name), text);
        if (!added) it->second += ", " + text;
    } else if (kind == MHD_GET_ARGUMENT_KIND) {
        request.query.emplace(name, text);
    }
    return MHD_YES;
}

// Whether the header's value is a length at most `limit`; nothing when it is no number.
std::optional<bool> LengthWithin(const std::string& text, std::size_t limit) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::size_t digits = text.size() - std::min(text.size() - 1, text.find_first_not_of('0'));
    if (digits > 10) return false;
    return std::stoull(text) <= limit;
}

Response ErrorAnswer(int status, const std::string& message) {
    Response response;
    response.status = status;
    response.body = "{\"error\":\"" + message + "\"}\n";
    return response;
}

}  // namespace

struct HttpFront::Exchange {
    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() { bodyBytes -= held; }
    // Takes `more` bytes of the budget for this body; false when it is spent.
    bool Hold(std::size_t more) {
        if (bodyBytes.fetch_add(more) + more > kBodyBudget) {
            bodyBytes -= more;
            return false;
        }
        held += more;
        return true;
    }
    std::size_t held = 0;
    bool overBudget = false;
    Clock::time_point start = Clock::now();
    ConnectionGuard::Peer* peer = nullptr;
    Request request;
    bool tooBig = false;   // the rest of the body is dropped
    bool waiting = false;  // handed to a worker, the connection suspended
    bool answered = false;
    std::optional<Response> answer;
};

struct FrontCallbacks {
    static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char* /*version*/, const char* upload, std::size_t* uploadSize, void** context) {
        auto& front = *static_cast<HttpFront*>(self);
        auto*& exchange = *reinterpret_cast<HttpFront::Exchange**>(context);
        if (!exchange) {
            exchange = new HttpFront::Exchange;
            return front.Begin(connection, url, method, *exchange) ? MHD_YES : MHD_NO;
        }
        if (*uploadSize) {
            if (!exchange->answered && !exchange->tooBig && !exchange->overBudget) {
                if (exchange->request.body.size() + *uploadSize > kMaxReplayBytes) {
                    exchange->tooBig = true;
                    exchange->request.body = {};
                } else if (!exchange->Hold(*uploadSize)) {
                    exchange->overBudget = true;
                    exchange->request.body = {};
                } else {
                    exchange->request.body.append(upload, *uploadSize);
                }
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->answered) return MHD_YES;
        if (exchange->answer)
            return front.Answer(connection, *exchange, std::move(*exchange->answer)) ? MHD_YES : MHD_NO;
        if (exchange->tooBig) {
            return front.Answer(connection, *exchange, ErrorAnswer(413, "a replay is at most 1 MiB")) ? MHD_YES
                                                                                                      : MHD_NO;
        }
        return front.Dispatch(connection, *exchange) ? MHD_YES : MHD_NO;
    }

    static void OnCompleted(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        auto& front = *static_cast<HttpFront*>(self);
        auto* exchange = static_cast<HttpFront::Exchange*>(*context);
        const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        auto* peer = socket ? static_cast<ConnectionGuard::Peer*>(socket->socket_context) : nullptr;
        if (!exchange) {
            // Answered by the library itself (headers too large, a request it cannot read).
            const MHD_ConnectionInfo* status = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
            if (status && status->http_status != 0) {
                front.service_.Count(static_cast<int>(status->http_status));
                LoggedRequest line;
                line.client = peer ? peer->address : "";
                line.method = "-";
                line.path = "-";
                line.status = static_cast<int>(status->http_status);
                Log(LogLine(line));
            }
        }
        delete exchange;
        *context = nullptr;
        front.guard_.Completed(peer);
    }

    static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode what) {
        auto& front = *static_cast<HttpFront*>(self);
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            *socketContext = fd ? front.guard_.Started(fd->connect_fd) : nullptr;
        } else {
            front.guard_.Closed(static_cast<ConnectionGuard::Peer*>(*socketContext));
            *socketContext = nullptr;
        }
    }

    static void Quiet(void*, const char*, va_list) {}
};

HttpFront::HttpFront(Service& service, FrontSettings settings)
    : service_(service), settings_(std::move(settings)), guard_(settings_.limits) {
    if (settings_.siteDir) site_.emplace(*settings_.siteDir);
}

HttpFront::~HttpFront() { Stop(); }

bool HttpFront::Start(int listening, std::string& error) {
    listening_ = listening;
    if (site_ && !site_->Usable()) {
        error = "cannot serve " + *settings_.siteDir;
        return false;
    }
    workers_ = std::make_unique<WorkerPool>(settings_.workers);
    const unsigned idleSeconds = static_cast<unsigned>(
        std::max<long>(1, std::chrono::duration_cast<std::chrono::seconds>(settings_.limits.headers).count()));
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC |
            MHD_USE_ERROR_LOG,
        0, nullptr, nullptr, &FrontCallbacks::OnRequest, this,  //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,  //
        MHD_OPTION_CONNECTION_MEMORY_INCREMENT, kMemoryIncrement, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(settings_.limits.total + 64), MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,  //
        MHD_OPTION_NOTIFY_COMPLETED, &FrontCallbacks::OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
        &FrontCallbacks::OnConnection, this,
        // What the library would say about a client is the client's business: nothing in the log.
        MHD_OPTION_EXTERNAL_LOGGER, &FrontCallbacks::Quiet, nullptr,  //
        MHD_OPTION_END);
    if (!daemon_) {
        error = "the HTTP server did not start";
        workers_.reset();
        return false;
    }
    acceptor_ = std::make_unique<Acceptor>(
        listening_, guard_,
        [this](int fd, const sockaddr* address, socklen_t length) {
            return MHD_add_connection(daemon_, fd, address, length) == MHD_YES;
        },
        [this] { service_.Count(503); });
    return true;
}

void HttpFront::Stop() {
    if (!daemon_) return;
    acceptor_.reset();
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    service_.Close();
    // Each worker's connection is resumed with its answer before the loop ends.
    workers_.reset();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    ::close(listening_);
    listening_ = -1;
}

bool HttpFront::Begin(MHD_Connection* connection, const char* url, const char* method, Exchange& exchange) {
    const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    exchange.peer = socket ? static_cast<ConnectionGuard::Peer*>(socket->socket_context) : nullptr;
    guard_.HeadersDone(exchange.peer);
    Request& r = exchange.request;
    r.method = method;
    r.path = url;
    r.remote = exchange.peer ? exchange.peer->address : "";
    MHD_get_connection_values_n(connection, static_cast<MHD_ValueKind>(MHD_HEADER_KIND | MHD_GET_ARGUMENT_KIND),
                                &Collect, &r);
    const MHD_ConnectionInfo* size = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (size && size->header_size > kMaxHeaderBytes) {
        return Answer(connection, exchange, ErrorAnswer(431, "the request line and headers are at most 16 KiB"));
    }
    if (const auto length = r.headers.find("content-length"); length != r.headers.end()) {
        const std::optional<bool> within = LengthWithin(length->second, kDrainedBytes);
        if (!within) return Answer(connection, exchange, ErrorAnswer(400, "Content-Length is not a length"));
        // Refused before a byte of the body is read; the library then closes the connection.
        if (!*within) return Answer(connection, exchange, ErrorAnswer(413, "a replay is at most 1 MiB"));
        exchange.tooBig = !*LengthWithin(length->second, kMaxReplayBytes);
    }
    return true;
}

bool HttpFront::Dispatch(MHD_Connection* connection, Exchange& exchange) {
    const Request& r = exchange.request;
    if (site_ && (r.method == "GET" || r.method == "HEAD") && !r.path.starts_with("/api/") &&
        !r.path.starts_with("/b/") && r.path != "/api") {
        if (ServeFile(connection, exchange)) return true;
    }
    std::lock_guard lock(stopMutex_);
    if (stopping_) return Answer(connection, exchange, ErrorAnswer(503, "the server is stopping"));
    MHD_suspend_connection(connection);
    exchange.waiting = true;
    Exchange* handed = &exchange;
    workers_->Run([this, connection, handed] {
        handed->answer = service_.Handle(handed->request);
        MHD_resume_connection(connection);
    });
    return true;
}

bool HttpFront::ServeFile(MHD_Connection* connection, Exchange& exchange) {
    const auto accept = exchange.request.headers.find("accept-encoding");
    std::optional<SiteFile> file =
        site_->Open(exchange.request.path, accept == exchange.request.headers.end() ? "" : accept->second);
    if (!file) return false;
    MHD_Response* response = MHD_create_response_from_fd(file->size, file->fd);
    if (!response) {
        ::close(file->fd);
        return false;
    }
    MHD_add_response_header(response, "Content-Type", file->contentType.c_str());
    if (!file->encoding.empty()) MHD_add_response_header(response, "Content-Encoding", file->encoding.c_str());
    MHD_add_response_header(response, "Vary", "Accept-Encoding");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Content-Security-Policy",
                            file->policy.empty() ? kApiPolicy : file->policy.c_str());
    exchange.answered = true;
    guard_.Answering(exchange.peer);
    const bool queued = MHD_queue_response(connection, MHD_HTTP_OK, response) == MHD_YES;
    MHD_destroy_response(response);
    service_.Count(200);
    LoggedRequest line{exchange.request.remote,
                       exchange.request.method,
                       exchange.request.path,
                       200,
                       std::chrono::duration<double, std::milli>(Clock::now() - exchange.start).count(),
                       0,
                       ""};
    Log(LogLine(line));
    return queued;
}

bool HttpFront::Answer(MHD_Connection* connection, Exchange& exchange, Response answer) {
    exchange.answered = true;
    MHD_Response* response =
        MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) return false;
    bool policy = false;
    for (const auto& [name, value] : answer.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
        policy = policy || name == "Content-Security-Policy";
    }
    if (!answer.contentType.empty()) {
        MHD_add_response_header(response, "Content-Type", WithCharset(answer.contentType).c_str());
    }
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    if (!policy) MHD_add_response_header(response, "Content-Security-Policy", kApiPolicy);
    if (answer.status == 413 || answer.status == 400 || answer.status == 431) {
        MHD_add_response_header(response, "Connection", "close");
    }
    guard_.Answering(exchange.peer);
    // Counted before it is sent: a client that reads the metrics right after finds its answer there.
    service_.Count(answer.status);
    const bool queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response) == MHD_YES;
    MHD_destroy_response(response);
    LoggedRequest line;
    line.client = service_.ClientOf(exchange.request);
    line.method = exchange.request.method;
    line.path = exchange.request.path;
    line.status = answer.status;
    line.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - exchange.start).count();
    line.verifyMilliseconds = answer.verifySeconds * 1000;
    if (answer.status == 422) line.reason = answer.reason;
    Log(LogLine(line));
    return queued;
}

}  // namespace board
