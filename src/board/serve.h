// `zifron-board serve`: the server from start to stop.
#pragma once

#include <optional>
#include <string>

#include "board/http_server.h"
#include "board/service.h"

namespace board {

// Exit codes of serve besides 0 (stopped by a signal) and 2 (a bad setting).
constexpr int kExitCannotListen = 3;
constexpr int kExitPortInUse = 4;

struct ServerSettings {
    std::string host = "127.0.0.1";
    int port = 8090;  // 0: any free port, said in the first log line
    FrontSettings front;
    // For the start line.
    std::string version, store;
    std::size_t verifiers = 1;
    std::string sandbox;  // how the verifiers are fenced in
};

// Serves until SIGINT or SIGTERM; the exit code for main.
int Serve(Service& service, const ServerSettings& settings);

// The stop signals blocked in every thread from now on; call before any thread starts.
void BlockStopSignals();
// The number of files this process may open raised as far as it is allowed; the new limit.
std::size_t RaiseOpenFileLimit();

}  // namespace board
