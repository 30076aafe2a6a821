// What the board makes of a submitted replay: the key it is known by, what
// it claims before anything is played, and the verifier's verdict on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "board/store.h"
#include "machine/input_log.h"

namespace board {

struct ReadSubmission {
    std::string reason;                    // empty when the replay reads
    std::string key;                       // SHA-256 of the start and the inputs, however the file was written
    std::string canonical;                 // the replay as the board keeps it: no comments, its own line ends
    machine::Nanoseconds machineTime = 0;  // of the recorded end
    double speed = 1.0;
    std::optional<std::uint32_t> seed;
    int games = 0;  // claimed by the end line
};

ReadSubmission ReadSubmitted(std::string_view text);

// Reasons to refuse it that need no playing.
std::optional<std::string> RefusedUnplayed(const ReadSubmission& submission, const BoardRow& board);

struct Judged {
    std::string reason;  // empty when accepted
    int solved = 0;
    std::string average;
    std::int64_t averageMillis = 0;
    std::string fingerprint;  // SHA-256 of the deal and of each press handled, with its cell and tick
    std::string facts;        // the game's solves and wrong picks, JSON
};

// The verifier's JSON and exit code, as the board takes them: on a board of
// one deal (`board.seed`) the run's first game, on an open board its last.
Judged Judge(const nlohmann::json& verdict, int exitCode, const BoardRow& board);

}  // namespace board
