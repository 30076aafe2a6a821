// The service on a socket, on libmicrohttpd's event loop: one thread serves
// every connection, and what may take long (the store, a verification) is
// done by workers while the connection waits suspended. Limits on headers,
// bodies, time and connections hold against a hostile network.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "board/connections.h"
#include "board/service.h"
#include "board/site_files.h"
#include "board/worker_pool.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace board {

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

struct FrontSettings {
    ConnectionLimits limits;
    std::optional<std::string> siteDir;
    std::size_t workers = 8;  // for what is not a verification; those wait in the service's queue
};

class HttpFront {
public:
    HttpFront(Service& service, FrontSettings settings);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;
    // Serves connections from `listening` (which it then owns); false and why when it cannot.
    bool Start(int listening, std::string& error);
    // Answers what is under way, then closes every connection.
    void Stop();
    [[nodiscard]] std::size_t OpenConnections() const { return guard_.Open(); }

    struct Exchange;  // one request on a connection

private:
    friend struct FrontCallbacks;
    bool Begin(MHD_Connection* connection, const char* url, const char* method, Exchange& exchange);
    bool Dispatch(MHD_Connection* connection, Exchange& exchange);
    bool Answer(MHD_Connection* connection, Exchange& exchange, Response response);
    bool ServeFile(MHD_Connection* connection, Exchange& exchange);

    Service& service_;
    FrontSettings settings_;
    std::optional<SiteFiles> site_;
    ConnectionGuard guard_;
    MHD_Daemon* daemon_ = nullptr;
    std::unique_ptr<WorkerPool> workers_;
    std::unique_ptr<Acceptor> acceptor_;
    int listening_ = -1;
    std::mutex stopMutex_;
    bool stopping_ = false;
};

}  // namespace board
