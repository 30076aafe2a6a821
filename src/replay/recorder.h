// Writes replays of a run: at every game's end (noticed at a host call) the
// run up to then, kept in the data directory; and at the run's end the whole
// run into the file given with --record. Failures are told on standard error
// in one line and never stop the game.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "replay/history.h"
#include "replay/keeper.h"
#include "replay/replay_file.h"

namespace replay {

// What the recorder is told of the program, by the composition root.
struct ProgramProbe {
    std::function<int()> gamesEnded;
    // The latest game's result as the end line's words.
    std::function<std::string()> lastResult;
    // The latest game as a line of the history; its date and replay are filled in here.
    std::function<HistoryRow()> lastHistoryRow;
    // Whether the game of an end line's result stands in the list now.
    InList inList;
};

class Recorder {
public:
    // `start` is the replay's header; `dataDir` keeps games when set.
    Recorder(Replay start, ProgramProbe probe, std::optional<std::filesystem::path> dataDir,
             std::optional<std::string> recordFile);

    void AtSync(const machine::Machine& machine);
    void AtRunEnd(const machine::Machine& machine, int exitCode);
    // The whole run so far as one replay, ended with `exitCode`.
    [[nodiscard]] Replay WholeRun(const machine::Machine& machine, int exitCode) const;

    // Told of each game's replay as it is made (tests keep them).
    std::function<void(const Replay&)> onGame;
    // Told of the file name a game was kept under in the data directory's replays/.
    std::function<void(const std::string&)> onKept;
    // The local time a game's files are named by.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

private:
    void GameEnded(const machine::Machine& machine, int games);

    Replay start_;
    ProgramProbe probe_;
    std::optional<std::filesystem::path> dataDir_;
    std::optional<std::string> recordFile_;
    int seen_ = 0;
};

}  // namespace replay
