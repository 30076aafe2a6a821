// A run that follows another in the same process (a test after a test, the
// page's next game) goes exactly as the first run of a fresh process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "display/messages.h"
#include "frame/main_sequence.h"
#include "game/play_loop.h"
#include "scores/end_of_game.h"
#include "support/game_player.h"
#include "support/run_zifron.h"
#include "title/mouse_sensitivity.h"
#include "title/title_screen.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Lines;
using testing_support::PlayDirectory;
using testing_support::Player;

constexpr std::uint32_t kSeed = 7;

// The German flag, the list reset and the mouse speed changed on the title
// screen, then a game started in German.
constexpr const char* kChangingOpening =
    "wait 1500\nclick 320 155\nwait 1000\nclick 320 255\nwait 1000\nclick 320 305\nwait 1000\n"
    "move 40 25\nwait 300\nmove 40 25\nwait 300\nclick 320 305\nwait 1000\n"
    "moveto 320 105\ndown\nwait 800\nup\nwait 2500\nclick 600 300\nwait 300\n";

struct InProcessRun {
    int code = -1;
    std::string console, states, script;
};

// A player plays a whole game on a machine of its own in `directory`.
InProcessRun PlayHere(const fs::path& directory, const std::string& opening, bool withStates) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* states = withStates ? ::open_memstream(&buffer, &size) : nullptr;
    InProcessRun run;
    const fs::path before = fs::current_path();
    fs::current_path(directory);
    {
        Player player(opening, states);
        machine::Machine pc(machine::Settings{}, &player);
        machine::UseMachine use(pc);
        run.code = frame::RunProgram(kSeed);
        run.console = player.Console();
        run.script = player.Script();
        EXPECT_FALSE(player.stuck) << "no line hits a target: another seed is needed";
    }
    fs::current_path(before);
    if (states) {
        std::fclose(states);
        run.states.assign(buffer, size);
        std::free(buffer);
    }
    return run;
}

TEST(SecondRun, StartsAsFreshAsTheFirstRunOfAProcess) {
    // A first run that leaves as much behind as a run can: another language,
    // mouse speed and list, a game played to its end and a name in the list.
    PlayDirectory first;
    PlayHere(first.Path(), kChangingOpening, false);
    ASSERT_EQ(display::language, 1);
    ASSERT_NE(title::mouseSpeedX, 48);
    ASSERT_TRUE(title::resetListRequested);
    ASSERT_EQ(game::gamesEnded, 1);
    ASSERT_GT(scores::rankReached, 0);

    // The next run, with a state line after every move, against the same
    // script played by a fresh process.
    PlayDirectory second;
    const InProcessRun here = PlayHere(second.Path(), Player::kOpening, true);
    PlayDirectory fresh;
    const auto alone =
        testing_support::RunZifron(fresh.Path(), here.script, {"--seed", std::to_string(kSeed), "--console", "cp437"});

    EXPECT_EQ(here.code, alone.exitCode);
    EXPECT_EQ(here.console, alone.out);
    const auto hereStates = Lines(here.states), aloneStates = Lines(alone.err);
    ASSERT_GT(hereStates.size(), 5u) << here.script;
    ASSERT_EQ(hereStates.size(), aloneStates.size());
    for (std::size_t i = 0; i < hereStates.size(); ++i) EXPECT_EQ(hereStates[i], aloneStates[i]) << "state line " << i;
    EXPECT_EQ(second.Read("zifron1.dat"), fresh.Read("zifron1.dat"));
    EXPECT_NE(fresh.Read("zifron1.dat").find("SWEEP"), std::string::npos) << "the game did not reach the name entry";
}

}  // namespace
