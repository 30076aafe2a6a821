// One line a request on standard error, and a line at start and at stop. A
// line never holds a token or a body, and what a client sent is escaped, so
// that every line is one line.
#pragma once

#include <string>

namespace board {

struct LoggedRequest {
    std::string client, method, path;  // the path without the query
    int status = 0;
    double milliseconds = 0;
    double verifyMilliseconds = 0;
    std::string reason;  // why a 422
};

// UTC, to the millisecond: 2027-01-03T21:00:16.123Z
std::string IsoTimeNow();
std::string LogLine(const LoggedRequest& request);
void Log(const std::string& line);

}  // namespace board
