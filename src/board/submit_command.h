// `zifron-board submit URL FILE --name NAME`: a replay sent to a board as a
// pupil would send it, waiting where the board says to come back later.
#pragma once

#include <optional>
#include <string>

namespace board {

struct SubmitSettings {
    std::string address;  // the board's: http(s)://HOST[:PORT]/api/boards/CODE or /b/CODE
    std::string file, name;
    std::string pupilKey;   // instead of a name: the game is the pupil's
    int attempts = 5;       // in all, while the board says 429 or 503
    int longestWait = 120;  // seconds, whatever Retry-After says
};

// The address of the board's submissions for either form of its address; nothing when it is neither.
std::optional<std::string> GamesAddress(const std::string& boardAddress);
// What a pupil's link holds: the board's address, and after the # the key.
struct PupilLink {
    std::string board, key;
};
std::optional<PupilLink> ReadPupilLink(const std::string& link);
// Prints the board's last answer, escaped; the exit code for main.
int SubmitReplay(const SubmitSettings& settings);

}  // namespace board
