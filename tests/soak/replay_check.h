// Plays a replay back in-process, in a directory of its own that holds the
// pictures and the list file as recorded, and says where it ended.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "app/recorded_run.h"
#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "frame/state_report.h"
#include "game/play_loop.h"
#include "machine/machine.h"
#include "replay/player.h"
#include "replay/replay_host.h"
#include "support/run_zifron.h"

namespace soak {

// What a state line says of the machine and the program, with the time to the nanosecond.
inline std::string StateAt(const machine::Machine& m) {
    return "{\"ns\":" + std::to_string(m.Now()) + ",\"ticks\":" + std::to_string(m.TickCount()) + ",\"mouse\":[" +
           std::to_string(m.Rodent().X()) + "," + std::to_string(m.Rodent().Y()) + "]," + frame::ProgramStateFields() +
           "}";
}

struct PlayedBack {
    std::string state;       // StateAt the replay's end
    std::string difference;  // from the recorded end; empty when alike
    int code = -1;
};

inline PlayedBack PlayBack(const replay::Replay& replay) {
    PlayedBack result;
    testing_support::PlayDirectory directory;
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(directory.Path());
    std::filesystem::remove("zifron1.dat");
    if (replay.highscores) {
        std::ofstream("zifron1.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(replay.highscores->data()),
                   static_cast<std::streamsize>(replay.highscores->size()));
    }
    replay::ReplayEnd reached;
    replay::ReplayHost host(replay, nullptr, [&](machine::Machine& m) {
        reached.at = m.Now();
        reached.games = game::gamesEnded;
        if (reached.games > 0) reached.result = recorded_run::ResultWords(recorded_run::LastOutcome().result);
        result.state = StateAt(m);
    });
    machine::Settings settings;
    settings.timeOfDayAtStart = replay.clock;
    settings.displayCombinationCode = replay.adapter;
    settings.startMode = replay.startMode;
    // As the soak records: the table as it is (scaling makes a free operation cost 1 ns).
    if (replay.speed != 1.0) settings.costs = machine::CostTable{}.ScaledBy(replay.speed);
    machine::Machine m(settings, &host);
    {
        machine::UseMachine use(m);
        result.code = frame::RunProgram(replay.seed);
        host.Finish(m);
    }
    std::filesystem::current_path(home);
    if (replay.end.exitCode) reached.exitCode = result.code;
    const auto late = host.Playing().FirstLate();
    result.difference = late ? "input " + std::to_string(*late + 1) + " came later than recorded"
                             : replay::EndDifference(replay.end, reached);
    return result;
}

}  // namespace soak
