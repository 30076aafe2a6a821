// A replay: how a run started and every input its host handed over, to the
// nanosecond of machine time, and what the run had come to at its end. The
// text is the input commands of the headless script language (`wait`,
// `click` and `text` too, which move time on as in a script) plus a header,
// `at` lines that say when the inputs after them were handed over,
// `keystroke` for keys no name covers, `quit CODE`, and a closing `end` line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/input_log.h"

namespace replay {

constexpr int kFormatVersion = 1;
// What a replay may hold: real games make files of 11 to 30 KB with some
// thousand inputs. The longest line is a header with a list file of 64 KiB.
constexpr std::size_t kMaxReplayBytes = 4 * 1024 * 1024;
constexpr std::size_t kMaxLineBytes = 2 * 65536 + 64;
constexpr std::size_t kMaxInputs = 500'000;

struct ReadLimits {
    std::size_t bytes = kMaxReplayBytes;
    std::size_t lineBytes = kMaxLineBytes;
    std::size_t inputs = kMaxInputs;
};

struct ReplayEnd {
    machine::Nanoseconds at = 0;  // machine time of the end
    int games = 0;                // games ended in the run by then
    // The latest game's result in the program's own words, as the end line
    // holds them (words, a quoted one with \" \\ \xHH); empty: none.
    std::string result;
    std::optional<int> exitCode;  // set when the whole run is in the replay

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
    bool highscoresReadOnly = false;                      // the file had no write bit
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
// within a day of machine time, nothing after the end, and within the caps.
// `checkResult`, when given, says what is wrong with an end line's result (empty: nothing).
using ResultCheck = std::function<std::string(std::string_view result)>;
ReadResult ReadReplay(std::string_view text, const ReadLimits& limits = {}, const ResultCheck& checkResult = {});

// Only the closing line, for keeping and sorting replays without reading them whole.
std::optional<ReplayEnd> ReadReplayEnd(std::string_view text);

// Bytes as one quoted word: "..." with \" \\ and \xHH for other bytes than
// printable ASCII.
std::string Quoted(std::string_view bytes);
// Words split at blanks; a word that opens with a quote runs to its closing
// quote and is given with its escapes undone and one '"' in front, as a mark.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error);

}  // namespace replay
