// The games the board's tests submit, made once for the whole test program.
#pragma once

#include <string>
#include <vector>

namespace board_test {

struct Games {
    std::vector<std::string> free;    // whole games of several deals
    std::string seeded, seededOther;  // two whole first games of the deal kSeed
    std::string seededSecond;         // the second game of a run from kSeed
    std::string pause;                // given up at the pause question
};

constexpr unsigned kSeed = 7;

const Games& TheGames();
// `count` whole games of other deals, made once and kept for the next call.
std::vector<std::string> ManyGames(std::size_t count);
// `count` whole games with `thinkMs` of machine time before each move.
std::vector<std::string> PacedGames(std::size_t count, int thinkMs);

// The same replay as another file would hold it: CRLF line ends, comments, blank lines.
std::string Rewritten(const std::string& replay);
// The replay with its line that starts with `key` replaced by `line`.
std::string WithLine(const std::string& replay, const std::string& key, const std::string& line);

}  // namespace board_test
