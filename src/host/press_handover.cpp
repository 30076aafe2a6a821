/*
 * Feeds queued player input to the machine, oldest first, and stops at the first button change
 * that comes too early. The caller must call Deliver again as machine time goes on.
 */
#include "host/press_handover.h"

namespace host {

void PressHandover::Deliver(machine::Machine& machine) {
    const machine::Nanoseconds now = machine.Now();
    while (!queue_.empty()) {
        const Input& in = queue_.front();
        switch (in.kind) {
        case Kind::MoveTo:
        case Kind::MoveBy: {
            const machine::Mouse& mouse = machine.Rodent();
            const int x = mouse.X(), y = mouse.Y();
            if (in.kind == Kind::MoveTo) {
                machine.MouseTo(in.a, in.b);
            } else {
                machine.MouseBy(in.a, in.b);
            }
            // A move that the pointer's range stops changes nothing to wait for.
            if (mouse.X() != x || mouse.Y() != y) {
                moved_ = true;
                lastMove_ = now;
            }
            break;
        }
        case Kind::Button:
            // Returning leaves this input at the front for the next call: after a press at 100 ms,
            // its release goes from 150 ms on.
            if (changed_ && now - lastButtonChange_ < kButtonHold) return;
            if (in.b != 0 && moved_ && now - lastMove_ < kPressAfterMove) return;
            machine.MouseButton(in.a, in.b != 0);
            changed_ = true;
            lastButtonChange_ = now;
            break;
        case Kind::Key: machine.KeyPress(in.stroke); break;
        case Kind::Break: machine.KeyBreak(); break;
        }
        queue_.pop_front();
    }
}

void PressHandover::LetGo(machine::Machine& machine) {
    // Only keys and breaks stay, and these never wait, so the Deliver below empties the queue.
    std::erase_if(queue_, [](const Input& in) { return in.kind != Kind::Key && in.kind != Kind::Break; });
    const int held = machine.Rodent().Buttons();
    for (const int button : {machine::Mouse::kLeft, machine::Mouse::kRight, machine::Mouse::kMiddle}) {
        if ((held & button) == 0) continue;
        // Released without regard to kButtonHold, but noted, so that a later press keeps its
        // distance.
        machine.MouseButton(button, false);
        changed_ = true;
        lastButtonChange_ = machine.Now();
    }
    Deliver(machine);
}

}  // namespace host
