// The service on a socket (cpp-httplib), with one log line a request.
#pragma once

#include <optional>
#include <string>

#include "board/service.h"

namespace board {

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8090;  // 0: any free port, said in the first log line
    std::optional<std::string> siteDir;
    int timeoutSeconds = 10;  // to read a request, its body included, and to write the answer
    std::size_t threads = 32;
};

// Serves until SIGINT or SIGTERM; the exit code for main.
int Serve(Service& service, const ServerSettings& settings);

}  // namespace board
