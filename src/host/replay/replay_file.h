// A replay: how a run started and every input its host handed over, to the
// nanosecond of machine time, and what the run had come to at its end. The
// text is the input commands of the headless script language (`wait`,
// `click` and `text` too, which move time on as in a script) plus a header,
// `at` lines that say when the inputs after them were handed over,
// `keystroke` for keys no name covers, `quit CODE`, and a closing `end` line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/input_log.h"

namespace host::replay {

constexpr int kFormatVersion = 1;

// How a game ended, in the words of the game's own screens.
struct GameResult {
    int language = 2;     // 1 German, 2 English
    int solved = 0;
    std::string average;  // seconds per task as shown ("10.99"), empty if nothing was solved
    int rank = 0;         // 0: the list was not reached
    std::string name;     // the name entered, as code page 437 bytes; empty without a rank

    friend bool operator==(const GameResult&, const GameResult&) = default;
};

struct ReplayEnd {
    machine::Nanoseconds at = 0;  // machine time of the end
    int games = 0;                // games ended in the run by then
    std::optional<GameResult> game;  // the latest of them
    std::optional<int> exitCode;     // set when the whole run is in the replay

    friend bool operator==(const ReplayEnd&, const ReplayEnd&) = default;
};

struct Replay {
    std::string program;   // ZIFRON_VERSION of the recording program
    std::string pictures;  // checksum of the picture files, 16 hex digits
    std::optional<std::uint32_t> seed;
    machine::Nanoseconds clock = 0;  // time of day at start
    std::optional<int> adapter = 8;
    std::uint8_t startMode = 3;
    double speed = 1.0;
    std::optional<std::vector<std::uint8_t>> highscores;  // the list file as read; none: absent
    bool highscoresReadOnly = false;                       // the file had no write bit
    machine::InputLog inputs;
    ReplayEnd end;

    friend bool operator==(const Replay&, const Replay&) = default;
};

std::string WriteReplay(const Replay& replay);

struct ReadResult {
    std::optional<Replay> replay;
    int line = 0;  // of the error
    std::string error;
};

// Strict: every header line in its place, times that never go back and stay
// within a day of machine time, nothing after the end.
ReadResult ReadReplay(std::string_view text);

// Only the closing line, for keeping and sorting replays without reading them whole.
std::optional<ReplayEnd> ReadReplayEnd(std::string_view text);

// A whole text as a decimal number, as std::from_chars reads one.
bool ReadDecimal(std::string_view text, double& value);

// Writes `contents` to a temporary file beside `path`, flushes it and renames
// it over `path`: the file is the old one or the new one, never a part.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string& error);

}  // namespace host::replay
