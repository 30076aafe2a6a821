// The games the window's, the page's and the replay tests play, and a whole
// game to its name entry, each run with the waiting loops done as one step
// and with every pass done: at every host call the same time, state and
// picture, and the same end. The soak bot's runs are compared so in
// soak_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/main_sequence.h"
#include "machine/machine.h"
#include "soak/replay_check.h"
#include "support/game_player.h"
#include "support/run_zifron.h"

namespace {

namespace fs = std::filesystem;

struct ScriptedGame {
    const char* what;
    std::uint32_t seed;
    const char* script;  // empty: the player solves a whole game
};

// Input that keeps the passes from folding: a key and a move in turn every
// 40 ms on the title screen, then a move every millisecond, so that host
// calls fall within the prompt's glyphs; the same on the play screen.
const std::string kRestless = [] {
    std::string script = "wait 1500\n";
    for (int i = 0; i < 40; ++i) script += i % 2 ? "key a\nwait 40\n" : "moveto 101 100\nwait 40\n";
    for (int i = 0; i < 300; ++i) script += "moveto 101 100\nwait 1\n";
    script += "click 320 105\nwait 1500\n";
    for (int i = 0; i < 300; ++i) script += i % 2 ? "key a\nwait 1\n" : "moveto 600 300\nwait 1\n";
    return script + "click 600 300\nwait 1000\nquit\n";
}();

const ScriptedGame kGames[] = {
    {"the window's game", 5,
     "wait 3000\nclick 320 105\nwait 3000\nclick 600 300\nwait 500\nclick 30 40\nwait 400\nclick 83 40\n"
     "wait 400\nclick 136 40\nwait 400\nclick 30 110\nwait 400\nclick 590 450\nwait 1500\nkey n\nwait 1500\n"
     "key n\nwait 1000\n"},
    {"the page's watched run", 7, "wait 3000\nclick 320 105\nwait 8000\n"},
    {"the replay tests' game", 11,
     "wait 3000\nclick 320 105\nwait 2000\nclick 100 100\nwait 500\nclick 30 40\nwait 300\nmove 40 3\n"
     "click 80 40\nwait 300\nclick 130 40\nwait 300\nclick 590 450\nwait 1000\nkey n\nwait 1500\nstate\nquit\n"},
    // Held presses at rest, on the board and off it, and the pointer back where it was.
    {"long rests, button held", 3,
     "wait 3000\nclick 320 105\nwait 3000\nclick 600 300\nwait 4000\nmoveto 30 40\ndown\nwait 3000\nup\n"
     "wait 2500\nmoveto 600 300\nwait 3000\ndown\nwait 2000\nup\nwait 300\nmoveto 600 301\nmoveto 600 300\n"
     "wait 5000\nquit\n"},
    {"input every 40 ms and every ms, title and play", 9, kRestless.c_str()},
    {"a whole game to the name entry", 7, ""},
};

// The host of the game, called as the window and the page call theirs while
// the picture moves: at least once a frame. What it saw at each call is kept.
class EveryFrame : public machine::Host {
public:
    EveryFrame(machine::Host& inner, std::vector<std::string>& seen) : inner_(inner), seen_(seen) {}
    machine::Nanoseconds Sync(machine::Machine& m) override {
        seen_.push_back(soak::SeenAt(m));
        return std::min(inner_.Sync(m), m.Now() + kFrame);
    }
    void ConsoleOutput(std::string_view bytes) override { inner_.ConsoleOutput(bytes); }
    void Speaker(machine::Nanoseconds at, int hz) override { inner_.Speaker(at, hz); }

private:
    static constexpr machine::Nanoseconds kFrame = 16'666'667;
    machine::Host& inner_;
    std::vector<std::string>& seen_;
};

std::vector<std::string> Played(const ScriptedGame& game, bool fold) {
    machine::Rounds::folding = fold;
    testing_support::PlayDirectory directory;
    const fs::path home = fs::current_path();
    fs::current_path(directory.Path());
    std::vector<std::string> seen;
    std::istringstream script(game.script);
    testing_support::QuietHeadless headless(&script);
    testing_support::Player player;
    machine::Host& inner = *game.script ? static_cast<machine::Host&>(headless) : player;
    EveryFrame host(inner, seen);
    machine::Machine m(machine::Settings{}, &host);
    int code = -1;
    {
        machine::UseMachine use(m);
        code = frame::RunProgram(game.seed);
    }
    fs::current_path(home);
    machine::Rounds::folding = true;
    seen.push_back("end " + std::to_string(code) + " " + soak::SeenAt(m));
    return seen;
}

TEST(Folding, TheTestsGamesComeOutAsWithEveryPassDone) {
    for (const ScriptedGame& game : kGames) {
        const std::vector<std::string> folded = Played(game, true);
        const std::vector<std::string> byPass = Played(game, false);
        EXPECT_EQ(soak::FoldingDifference(folded, byPass), "") << game.what;
        EXPECT_GT(folded.size(), 300u) << game.what;
    }
}

}  // namespace
