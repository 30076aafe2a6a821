// Input handed to a machine whose program polls: the trace of what the
// machine shows, millisecond by millisecond, after input that came in one go.
#include "host/press_handover.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using host::PressHandover;
using machine::kMillisecond;
using machine::Mouse;

// A host that hands over every millisecond.
class Handing : public machine::Host {
public:
    PressHandover handover;
    machine::Nanoseconds Sync(machine::Machine& machine) override {
        handover.Deliver(machine);
        return machine.Now() + kMillisecond;
    }
    void ConsoleOutput(std::string_view) override {}
};

// What the program sees, from `atMs` after the input was first handed over.
struct Seen {
    int atMs, x, buttons, keys;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{" << s.atMs << " ms: x " << s.x << ", buttons " << s.buttons << ", keys " << s.keys << "}";
}

struct Polled {
    Handing host;
    machine::Machine pc{machine::Settings{}, &host};
    machine::UseMachine use{pc};
    Polled() {
        host.handover.MoveTo(639, 100);  // at the edge: a move further right changes nothing
        pc.Delay(200);
    }
    // Each change of what the program sees, over `ms` milliseconds from the
    // host's next hand-over on.
    std::vector<Seen> Watch(int ms) {
        std::vector<Seen> seen;
        pc.Delay(1);
        const machine::Nanoseconds start = pc.Now();
        int keys = 0;
        for (int i = 0; i <= ms; ++i) {
            while (pc.Keys().Take()) ++keys;
            const Seen now{static_cast<int>((pc.Now() - start) / kMillisecond), pc.Rodent().X(), pc.Rodent().Buttons(),
                           keys};
            if (seen.empty() || now.x != seen.back().x || now.buttons != seen.back().buttons ||
                now.keys != seen.back().keys) {
                seen.push_back(now);
            }
            pc.Delay(1);
        }
        return seen;
    }
};

constexpr int kHold = static_cast<int>(PressHandover::kButtonHold / kMillisecond);
constexpr int kAfterMove = static_cast<int>(PressHandover::kPressAfterMove / kMillisecond);

TEST(PressHandover, APressWaitsForThePointerToStandAndEachChangeStandsItsHold) {
    constexpr int L = Mouse::kLeft, R = Mouse::kRight;
    struct Case {
        std::string name;
        std::string input;  // m: move to x 100, M: move right (stopped at the edge), d/u: left, D: right, k: a key
        std::vector<Seen> seen;
    };
    const std::vector<Case> cases = {
        {"a tap behind its move", "mdu", {{0, 100, 0, 0}, {kAfterMove, 100, L, 0}, {kAfterMove + kHold, 100, 0, 0}}},
        {"a tap where the pointer is", "du", {{0, 639, L, 0}, {kHold, 639, 0, 0}}},
        {"a move the edge stops is none", "Md", {{0, 639, L, 0}}},
        {"a quick double click",
         "dudu",
         {{0, 639, L, 0}, {kHold, 639, 0, 0}, {2 * kHold, 639, L, 0}, {3 * kHold, 639, 0, 0}}},
        {"two buttons at once", "dD", {{0, 639, L, 0}, {kHold, 639, L | R, 0}}},
        {"what comes after a waiting press waits with it", "mdMk", {{0, 100, 0, 0}, {kAfterMove, 100 + 8, L, 1}}},
    };
    for (const Case& c : cases) {
        Polled run;
        for (const char step : c.input) {
            PressHandover& h = run.host.handover;
            if (step == 'm') h.MoveTo(100, 100);
            if (step == 'M') h.MoveBy(8, 0);
            if (step == 'd' || step == 'u') h.Button(L, step == 'd');
            if (step == 'D') h.Button(R, true);
            if (step == 'k') h.Key({0x1E, 'a'});
        }
        EXPECT_EQ(run.Watch(4 * kHold), c.seen) << c.name;
        EXPECT_FALSE(run.host.handover.Waiting()) << c.name;
    }
}

TEST(PressHandover, LettingGoReleasesTheButtonsAndDropsThePointersInputButNotTheKeys) {
    Polled run;
    PressHandover& h = run.host.handover;
    h.Button(Mouse::kLeft, true);
    h.Button(Mouse::kRight, true);
    run.pc.Delay(1);
    ASSERT_EQ(run.pc.Rodent().Buttons(), Mouse::kLeft) << "the right button waits for the left's hold";
    h.MoveTo(100, 100);
    h.Key({0x1E, 'a'});
    h.LetGo(run.pc);
    EXPECT_EQ(run.pc.Rodent().Buttons(), 0);
    EXPECT_EQ(run.pc.Rodent().X(), 639);
    EXPECT_TRUE(run.pc.Keys().HasKey());
    EXPECT_FALSE(h.Waiting());
    run.pc.Delay(2 * kHold);
    EXPECT_EQ(run.pc.Rodent().Buttons(), 0) << "a button that waited is gone";
}

}  // namespace
