// Entry points shared by the libFuzzer programs and the replay of kept inputs
// in the normal test run. Each takes one input and gives an empty string when
// the code under test handled it as it must, otherwise what went wrong.
// Crashes, leaks and undefined behaviour are left to the sanitizers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

using Input = std::span<const std::uint8_t>;

// The input as "zifron1.dat", then LoadHighscores, the list's times
// formatted, a save and a load of what was saved.
std::string HighscoreFile(Input data);
// The first byte picks one of the nineteen picture files (or, with its top bit
// set, leaves it out); the rest is that file, loaded as the start-up loads
// each picture.
std::string ImageFiles(Input data);
// The input as a script: every line through ParseScriptLine, then the whole
// script run by the headless host on a machine.
std::string ScriptLine(Input data);
// The input as keys (a byte is a character; 0 and the next byte are a key
// without one, by scan code), typed into ReadNameLine.
std::string NameEntry(Input data);
// The input as a replay file: refused with a line and a reason, or written
// again and read back to the same replay.
std::string ReplayFile(Input data);
// The input as solves.csv: each game read is written again and reads back
// the same, and the measures of them come out in words and a chart.
std::string SolvesFile(Input data);

#ifdef ZIFRON_HAVE_BOARD
// The input as an HTTP request to the board (a method byte, the target line,
// header lines, a blank line, the body), answered by the board's service on a
// store in memory; a comment line "#verdict JSON" in a body is what its
// verifier says. Every answer has a documented status and a body that parses.
std::string BoardRequest(Input data);
// The input as raw bytes over a socket to the real HTTP front on loopback
// (made once, on a store in memory): whatever comes back is HTTP, never the
// service's 500, and the server goes on answering.
std::string BoardHttp(Input data);
#endif

struct Target {
    const char* name;  // also the folder of its corpus and its kept inputs
    std::string (*run)(Input);
};

inline constexpr auto kTargets = std::to_array<Target>({
    {"highscores", HighscoreFile},
    {"images", ImageFiles},
    {"script", ScriptLine},
    {"name_entry", NameEntry},
    {"replay_file", ReplayFile},
    {"solves_file", SolvesFile},
#ifdef ZIFRON_HAVE_BOARD
    {"board_request", BoardRequest},
    {"board_http", BoardHttp},
#endif
});

// A private directory for the files an entry writes, made once per process
// and entered as the current directory; removed at exit.
void EnterScratchDirectory();

}  // namespace fuzz
