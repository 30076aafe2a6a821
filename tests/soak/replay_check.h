// Plays a replay back in-process, in a directory of its own that holds the
// pictures and the list file as recorded, and says where it ended.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/recorded_run.h"
#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "frame/state_report.h"
#include "game/play_loop.h"
#include "machine/machine.h"
#include "replay/observed_host.h"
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

// What a host sees at a host call: the state, the card's count of changes and
// the time of the last, and the picture.
inline std::string SeenAt(const machine::Machine& m) {
    const std::span<const std::uint32_t> planes = m.Card().FramePlanes();
    const std::size_t picture = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(planes.data()), planes.size_bytes()));
    return StateAt(m) + " card " + std::to_string(m.Card().Version()) + " at " + std::to_string(m.Card().ChangedAt()) +
           " picture " + std::to_string(picture);
}

struct PlayedBack {
    std::string state;       // StateAt the replay's end
    std::string difference;  // from the recorded end; empty when alike
    int code = -1;
};

// With `seen`, what the host saw at every host call goes there.
inline PlayedBack PlayBack(const replay::Replay& replay, std::vector<std::string>* seen = nullptr) {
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
    replay::ObservedHost observed(host, [seen](machine::Machine& at) {
        if (seen) seen->push_back(SeenAt(at));
    });
    machine::Machine m(settings, &observed);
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

// Where a run with waiting loops done as one step and the same run with every
// pass done first part: the host call, and what it saw in each; empty when
// they are alike at every host call and at the end.
inline std::string FoldingDifference(const std::vector<std::string>& folded, const std::vector<std::string>& byPass) {
    for (std::size_t i = 0; i < folded.size() && i < byPass.size(); ++i) {
        if (folded[i] != byPass[i]) {
            return "host call " + std::to_string(i + 1) + ": " + folded[i] + ", pass by pass " + byPass[i];
        }
    }
    if (folded.size() != byPass.size()) {
        return std::to_string(folded.size()) + " host calls, pass by pass " + std::to_string(byPass.size());
    }
    return {};
}

// The replay played back both ways.
inline std::string FoldingFault(const replay::Replay& replay) {
    std::vector<std::string> folded, byPass;
    const PlayedBack once = PlayBack(replay, &folded);
    machine::Rounds::folding = false;
    const PlayedBack again = PlayBack(replay, &byPass);
    machine::Rounds::folding = true;
    folded.push_back("end " + std::to_string(once.code) + " " + once.state);
    byPass.push_back("end " + std::to_string(again.code) + " " + again.state);
    return FoldingDifference(folded, byPass);
}

}  // namespace soak
