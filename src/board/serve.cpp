#include "board/serve.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#include "board/connections.h"
#include "board/request_log.h"

namespace board {
namespace {

// Room for a class connecting at once.
constexpr int kListenBacklog = 511;
// Descriptors kept for the store, the verifiers' pipes and the site's files.
constexpr std::size_t kSpareFiles = 256;

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

int WaitForStop() {
    const sigset_t set = StopSignals();
    int signal = 0;
    sigwait(&set, &signal);
    return signal;
}

}  // namespace

void BlockStopSignals() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

std::size_t RaiseOpenFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;
    if (files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        ::getrlimit(RLIMIT_NOFILE, &files);
    }
    return files.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<std::size_t>(files.rlim_cur);
}

int Serve(Service& service, const ServerSettings& settings) {
    BlockStopSignals();
    FrontSettings front = settings.front;
    const std::size_t files = RaiseOpenFileLimit();
    front.limits.total = std::min(front.limits.total, files > 2 * kSpareFiles ? files - kSpareFiles : files / 2);

    std::string error;
    bool inUse = false;
    const int listening = ListenOn(settings.host, settings.port, kListenBacklog, error, inUse);
    if (listening < 0) {
        Log("zifron-board: " + error);
        return inUse ? kExitPortInUse : kExitCannotListen;
    }
    const int port = BoundPort(listening);
    // Entries past their retention go before the first request is answered.
    service.RemoveExpired();
    HttpFront server(service, front);
    if (!server.Start(listening, error)) {
        Log("zifron-board: " + error);
        return kExitCannotListen;
    }
    const std::string shown = settings.host.find(':') != std::string::npos && !settings.host.starts_with("[")
                                  ? "[" + settings.host + "]"
                                  : settings.host;
    Log(IsoTimeNow() + " zifron-board " + settings.version + " listening on http://" + shown + ":" +
        std::to_string(port) + " store " + settings.store + ", " + std::to_string(settings.verifiers) +
        " verifiers, sandbox: " + settings.sandbox + ", at most " + std::to_string(front.limits.total) +
        " connections");
    const int signal = WaitForStop();
    Log(IsoTimeNow() + " zifron-board stopping on " + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    server.Stop();
    Log(IsoTimeNow() + " zifron-board stopped");
    return 0;
}

}  // namespace board
