// The player's input on its way from a host's events to the machine. A
// program that polls looks where the pointer is and then, a little later, at
// the buttons: a move and a press that reach the machine together would give
// it the press at the place before, and a press and release within one
// hand-over would never be seen. So input is handed over in the order it came,
// each press only once the pointer has stood still for a moment, and each
// change of a button only once the last one has stood long enough to be seen;
// what comes after an input that waits waits with it.
#pragma once

#include <cstdint>
#include <deque>

#include "machine/keyboard.h"
#include "machine/machine.h"

namespace host {

class PressHandover {
public:
    // Every change of a button stands at least this long before the next one is made ...
    static constexpr machine::Nanoseconds kButtonHold = 50 * machine::kMillisecond;
    // ... and a press stands this long behind a move, as a hand's does.
    static constexpr machine::Nanoseconds kPressAfterMove = 30 * machine::kMillisecond;

    void MoveTo(int x, int y) { queue_.push_back({Kind::MoveTo, x, y, {}}); }
    void MoveBy(int dxMickeys, int dyMickeys) { queue_.push_back({Kind::MoveBy, dxMickeys, dyMickeys, {}}); }
    // `button` is one of machine::Mouse::kLeft, kRight, kMiddle.
    void Button(int button, bool down) { queue_.push_back({Kind::Button, button, down ? 1 : 0, {}}); }
    void Key(machine::KeyStroke stroke) { queue_.push_back({Kind::Key, 0, 0, stroke}); }
    void Break() { queue_.push_back({Kind::Break, 0, 0, {}}); }

    // Hands over, in order, what may go to `machine` at its time now.
    void Deliver(machine::Machine& machine);
    // The pointer is no longer the program's: what waits of it is dropped and
    // the buttons held are let go. Keys still go.
    void LetGo(machine::Machine& machine);
    // Something waits for a later hand-over.
    [[nodiscard]] bool Waiting() const { return !queue_.empty(); }
    // Forgets all that waits (a replay shown instead of the player's input).
    void Clear() { queue_.clear(); }

private:
    enum class Kind : std::uint8_t { MoveTo, MoveBy, Button, Key, Break };
    struct Input {
        Kind kind;
        int a, b;  // x, y | dx, dy | button, down
        machine::KeyStroke stroke;
    };

    std::deque<Input> queue_;
    bool moved_ = false, changed_ = false;  // a move, a button change made yet
    machine::Nanoseconds lastMove_ = 0;
    machine::Nanoseconds lastButtonChange_ = 0;
};

}  // namespace host
