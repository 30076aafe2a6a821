#include "board/request_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "board/text.h"

namespace board {

std::string IsoTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

std::string LogLine(const LoggedRequest& r) {
    char figures[96];
    std::snprintf(figures, sizeof figures, " %d %.1fms verify %.1fms", r.status, r.milliseconds, r.verifyMilliseconds);
    std::string line = IsoTimeNow() + " " + LogSafe(r.client.empty() ? "-" : r.client) + " " + LogSafe(r.method) + " " +
                       LogSafe(r.path) + figures;
    if (!r.reason.empty()) {
        line += " \"";
        for (const char c : LogSafe(r.reason)) line += c == '"' ? std::string("\\x22") : std::string(1, c);
        line += "\"";
    }
    return line;
}

void Log(const std::string& line) {
    // One write a line: lines from several threads do not mix.
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

}  // namespace board
