#include "replay/recorder.h"

#include <cstdio>

#include "host/file_util.h"

namespace replay {

Recorder::Recorder(Replay start, ProgramProbe probe, std::optional<std::filesystem::path> dataDir,
                   std::optional<std::string> recordFile)
    : start_(std::move(start)),
      probe_(std::move(probe)),
      dataDir_(std::move(dataDir)),
      recordFile_(std::move(recordFile)) {}

void Recorder::AtSync(const machine::Machine& machine) {
    const int games = probe_.gamesEnded();
    if (games > seen_) GameEnded(machine, games);
}

void Recorder::GameEnded(const machine::Machine& machine, int games) {
    seen_ = games;
    Replay replay = start_;
    replay.inputs = machine.Inputs();
    replay.end = {machine.Now(), games, probe_.lastResult(), std::nullopt};
    if (dataDir_) {
        std::string error;
        const std::string kept = KeepGame(*dataDir_, replay, clock(), probe_.lastHistoryRow(), probe_.inList, error);
        if (kept.empty()) {
            std::fprintf(stderr, "zifron: the game's replay was not kept: %s\n", error.c_str());
        } else if (!error.empty()) {
            std::fprintf(stderr, "zifron: %s\n", error.c_str());
        }
        if (!kept.empty() && onKept) onKept(kept);
    }
    if (onGame) onGame(replay);
}

Replay Recorder::WholeRun(const machine::Machine& machine, int exitCode) const {
    Replay replay = start_;
    replay.inputs = machine.Inputs();
    const int games = probe_.gamesEnded();
    replay.end = {machine.Now(), games, games > 0 ? probe_.lastResult() : std::string(), exitCode};
    return replay;
}

void Recorder::AtRunEnd(const machine::Machine& machine, int exitCode) {
    const int games = probe_.gamesEnded();
    if (games > seen_) GameEnded(machine, games);
    if (!recordFile_) return;
    std::string error;
    if (!host::WriteFileAtomically(*recordFile_, WriteReplay(WholeRun(machine, exitCode)), error)) {
        std::fprintf(stderr, "zifron: the run was not recorded: %s\n", error.c_str());
    }
}

}  // namespace replay
