// Program-side helpers for tests that run the whole program in this process:
// the headless host with its console kept, and a player that plays a game to
// its end from what the program holds.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <istream>
#include <sstream>
#include <string>
#include <utility>

#include "frame/state_report.h"
#include "game/board.h"
#include "host/headless/headless_host.h"
#include "machine/machine.h"
#include "support/cell_lines.h"

namespace testing_support {

inline std::FILE* Discard() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

// The headless host with its console kept instead of printed.
class QuietHeadless : public host::HeadlessHost {
public:
    explicit QuietHeadless(std::istream* script, std::FILE* states = Discard(),
                           std::function<std::string()> programState = nullptr)
        : HeadlessHost(script, states, true, std::move(programState)) {}
    void ConsoleOutput(std::string_view bytes) override { console += bytes; }
    std::string console;
};

// Plays when the script it was given is used up: starts a game, solves it
// line by line, enters a name and answers the once-again question with N.
// The lines it wrote are then the script of the whole game.
class Player : public machine::Host {
public:
    // The start button held, then the click that starts the clock.
    static constexpr const char* kOpening =
        "wait 1500\nmoveto 320 105\ndown\nwait 800\nup\nwait 2500\nclick 600 300\nwait 300\n";

    // `opening` takes the title screen to a started game. With `states`, the
    // script asks for a state line before every move and after the last, and
    // the lines go there.
    explicit Player(std::string opening = kOpening, std::FILE* states = nullptr)
        : opening_(std::move(opening)),
          script_(&lines_, states ? states : Discard(), states ? frame::ProgramStateFields : nullptr),
          states_(states != nullptr) {}

    machine::Nanoseconds Sync(machine::Machine& m) override {
        if (lines_.rdbuf()->in_avail() == 0) Decide(m);
        return script_.Sync(m);
    }
    void ConsoleOutput(std::string_view bytes) override { script_.ConsoleOutput(bytes); }
    [[nodiscard]] const std::string& Script() const { return written_; }
    [[nodiscard]] const std::string& Console() const { return script_.console; }
    machine::Nanoseconds overAt = 0;  // when the last move began
    bool stuck = false;

private:
    void Write(const std::string& text) {
        lines_ << text;
        written_ += text;
    }

    // The first line, column by column, that hits targets; gives how many it hits.
    static int FindLine(CellLine& line) {
        for (const CellLine& cells : LinesOfThree(false)) {
            const int hits = static_cast<int>(TargetsHit(cells).size());
            if (hits > 0) {
                line = cells;
                return hits;
            }
        }
        return 0;
    }

    void Decide(const machine::Machine& m) {
        if (step_++ == 0) {
            Write(opening_);
            return;
        }
        if (over_) return;  // the script ends; the program has ended by then
        CellLine line{};
        const int hits = FindLine(line);
        if (hits == 0) {
            stuck = true;
            return;
        }
        int free = 0;
        for (int n = 1; n <= game::kNumbers; ++n) free += game::solved[n] == 0;
        // Asked for before a line that makes the host wait, which reads no further.
        if (states_) Write("state\n");
        for (const Cell& cell : line) {
            Write("click " + std::to_string(CellMiddleX(cell.column)) + " " + std::to_string(CellMiddleY(cell.row)) +
                  "\n");
        }
        Write("wait 400\n");
        if (free < hits) {  // the last numbers: the game is over
            over_ = true;
            overAt = m.Now();
            const char* state = states_ ? "state\n" : "";
            Write(std::string("wait 4000\n") + state + "text SWEEP\nkey enter\nwait 4000\n" + state +
                  "key n\nwait 3000\n");
        }
    }

    std::string opening_;
    std::stringstream lines_;
    QuietHeadless script_;
    bool states_;
    std::string written_;
    int step_ = 0;
    bool over_ = false;
};

}  // namespace testing_support
