#include "board/game_maker.h"

#include "app/recorded_run.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "frame/game_record.h"
#include "frame/main_sequence.h"
#include "game/board.h"
#include "game/pause_prompt.h"
#include "game/play_loop.h"
#include "host/keys.h"
#include "images/image_loader.h"
#include "machine/machine.h"
#include "replay/observed_host.h"
#include "replay/recorder.h"
#include "scores/highscore_table.h"
#include "support/bot_moves.h"
#include "support/cell_lines.h"
#include "support/run_zifron.h"
#include "support/turn_host.h"

namespace board_test {
namespace {

using machine::Nanoseconds;
using testing_support::Cell;
using testing_support::CellLine;

// Thrown when no line on the table solves anything; MakeGame catches it and returns nothing, so
// that the caller can try other moves.
struct Stuck {};

class Bot : testing_support::BotMoves {
public:
    Bot(testing_support::TurnHost& host, const GamePlan& plan) : BotMoves(host), plan_(plan) {}

    // Plays plan_.games games in one run. With games = 2 the first is played out and the question
    // after it answered with 'j', the second is played out and answered with 'n'. With lastAtPause
    // only the last game is given up.
    void Run() {
        WaitForTitle();
        ClickTitleButton(320, 205);
        HoldIntoGame(true);
        for (int g = 1; g <= plan_.games; ++g) {
            const bool last = g == plan_.games;
            if (last && plan_.lastAtPause) {
                GiveUp();
                return;
            }
            PlayToTheEnd();
            if (last) {
                M().KeyPress(host::KeyForCharacter('n'));
                return;
            }
            M().KeyPress(host::KeyForCharacter('j'));
            // Both conditions are needed: the key must have been taken and gameOver cleared, or
            // the next PlayToTheEnd would take the old game's flag for its own end.
            WaitUntil("the question to be answered", 5'000, [&] { return !game::gameOver && !M().Keys().HasKey(); });
            HoldIntoGame(false);
        }
    }

private:
    void PressAndRelease(const Cell& cell) {
        BotMoves::PressAndRelease(testing_support::CellMiddleX(cell.column), testing_support::CellMiddleY(cell.row));
    }

    // Keeps the lines of three that hit at least one target. The result holds for the present
    // table only, so PlayToTheEnd asks again before each move.
    static std::vector<CellLine> SolvingLines() {
        std::vector<CellLine> lines;
        for (const CellLine& cells : testing_support::LinesOfThree(true)) {
            if (!testing_support::TargetsHit(cells).empty()) lines.push_back(cells);
        }
        return lines;
    }

    void PlayToTheEnd() {
        using testing_support::SameTable;
        for (int move = 0;; ++move) {
            const auto lines = SolvingLines();
            if (lines.empty()) throw Stuck{};
            if (plan_.thinkMs > 0) {
                // The cast comes before the multiplication, so 3000 ms becomes 3'000'000'000 ns
                // without overflowing an int. The time is the machine's, not the wall clock's.
                const Nanoseconds until = M().Now() + static_cast<Nanoseconds>(plan_.thinkMs) * 1'000'000;
                WaitUntil("the time to think", plan_.thinkMs + 1000.0, [&] { return M().Now() >= until; });
            }
            // The remainder keeps the index within however many lines there are now. With
            // moveChoice 5 and three lines, move 0 takes index 2; if move 1 finds four lines, it
            // takes 6 % 4 = 2.
            const auto& line = lines[static_cast<std::size_t>(plan_.moveChoice + move) % lines.size()];
            // Copied before the first click, because the third may end the game and change the
            // list before the bot looks again.
            before_ = scores::highscores;
            PressAndRelease(line[0]);
            WaitUntil("the release to be seen", 60'000, [&] { return game::buttonHeld == 0; });
            PressAndRelease(line[1]);
            WaitUntil("the release to be seen", 60'000, [&] { return game::buttonHeld == 0; });
            PressAndRelease(line[2]);
            // A judged pick shows either as a released button, and play goes on, or as a finished
            // game or a changed list while buttonHeld is still set.
            WaitUntil("the pick to be judged", 60'000, [&] {
                return game::buttonHeld == 0 || game::gameOver || !SameTable(before_, scores::highscores);
            });
            if (game::buttonHeld != 0) break;  // the end-of-game screen has it
        }
        // The list moves down to make room and asks for a name, or the game is over unranked.
        WaitUntil("the ranking", 30'000, [&] { return game::gameOver || !SameTable(before_, scores::highscores); });
        // With gameOver still clear, the wait above can only have ended because the list changed,
        // so a name is being asked for; the "\r" finishes it.
        if (!game::gameOver) {
            TypeKeys(plan_.name + "\r");
            WaitUntil("the list after the name", 30'000, [&] { return game::gameOver; });
        }
    }

    void GiveUp() {
        PressPause();
        M().KeyPress(host::KeyForCharacter('n'));
        // The 'n' must have been taken before the button is let go and the next 'n' is pressed.
        WaitUntil("the game to end", 20'000, [&] { return !M().Keys().HasKey(); });
        SetLeft(false);
        WaitUntil("the once-again question", 20'000, [&] { return !game::gameOver; });
        M().KeyPress(host::KeyForCharacter('n'));
    }

    // A reference, so the plan must outlive the bot; MakeGame's parameter does.
    const GamePlan& plan_;
    scores::HighscoreTable before_;
};

}  // namespace

std::optional<std::string> MakeGame(const GamePlan& plan) {
    testing_support::PlayDirectory directory;
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(directory.Path());
    bool stuck = false;
    testing_support::TurnHost host([&](testing_support::TurnHost& h) {
        try {
            Bot(h, plan).Run();
        } catch (const Stuck&) {
            stuck = true;
        }
    });
    // Recorded as the desktop records it.
    const machine::Settings settings;
    const replay::Replay start = recorded_run::ReplayStart(plan.seed, 1.0, settings);
    const replay::ProgramProbe probe = recorded_run::Probe();
    replay::Recorder recorder(start, probe, std::nullopt, std::nullopt);
    std::optional<replay::Replay> last;
    recorder.onGame = [&](const replay::Replay& game) { last = game; };
    replay::ObservedHost observed(host, [&](machine::Machine& at) { recorder.AtSync(at); });
    machine::Machine m(settings, &observed);
    {
        machine::UseMachine use(m);
        frame::RunProgram(plan.seed);
    }
    host.ProgramEnded();
    std::filesystem::current_path(home);
    if (stuck || !host.Failure().empty() || !last || last->end.games != plan.games) return std::nullopt;
    return replay::WriteReplay(*last);
}

}  // namespace board_test
