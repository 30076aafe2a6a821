// What both ends of the program (the native one and the page's) share about
// replays: where a run starts, how its games came out, how a run is recorded,
// and which replays this program can play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frame/game_record.h"
#include "machine/machine.h"
#include "replay/recorder.h"
#include "replay/replay_file.h"

namespace recorded_run {

// The start of a run as a replay's header: what the machine is set to and the
// files of the current directory that the program is about to read.
replay::Replay ReplayStart(std::optional<std::uint32_t> seed, double speed, const machine::Settings& settings);

// The program's games as the recorder sees them.
replay::ProgramProbe Probe();

// How a game ended, in the words of the game's own screens.
struct GameResult {
    int language = 2;  // 1 German, 2 English
    int solved = 0;
    std::string average;  // seconds per task as shown ("10.99"), empty if nothing was solved
    int rank = 0;         // 0: the list was not reached
    std::string name;     // the name entered, as code page 437 bytes; empty without a rank

    friend bool operator==(const GameResult&, const GameResult&) = default;
};

// A result as the end line of a replay holds it:
// `language L solved S average A|- rank R|- name "N"`.
std::string ResultWords(const GameResult& game);
// Those words read back, within the game's limits (60 tasks, ranks 1 to 10,
// names of 20), or why not in `error`.
std::optional<GameResult> ReadResultWords(std::string_view words, std::string& error);

// A game that has just ended, with how it ended.
struct GameOutcome {
    GameResult result;
    bool lastSolve = false;  // else it was given up at the pause question
    frame::GameFacts facts;
};
GameOutcome LastOutcome();

// Runs `run` on the current machine with `recorder` told of every host call,
// then of the run's end with its exit code.
int RunRecorded(replay::Recorder& recorder, const std::function<int()>& run);

// A replay file read: `replay` is set when it reads; `why` is empty when this
// program can also play it with these pictures, else it says why not.
struct LoadedReplay {
    std::optional<replay::Replay> replay;
    std::string why;
};
LoadedReplay LoadReplay(const std::filesystem::path& path);
// The same for a replay's text.
LoadedReplay CheckReplay(std::string_view text);

// The machine as the replay was recorded on.
machine::Settings ReplaySettings(const replay::Replay& r);

// The highscore list the replay started with, written to `list` (read-only
// if it was); nothing without one. False when it could not be written.
bool PutRecordedList(const replay::Replay& r, const std::filesystem::path& list);

}  // namespace recorded_run
