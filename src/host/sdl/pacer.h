// Keeps machine time in step with real time. The machine runs ahead of the
// wall clock only until the host sleeps it back; after a stall the mapping
// moves on, so the machine never races to make up for lost real time.
#pragma once

#include "machine/cost.h"

namespace host {

// The wall clock and a way to wait for it; a test gives its own.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual machine::Nanoseconds Now() = 0;
    virtual void SleepUntil(machine::Nanoseconds when) = 0;
};

// CLOCK_MONOTONIC. A sleep ends early when file descriptor `wake` (the
// display connection) has input. `spin` waits by polling the clock instead of
// sleeping: what a host that never sleeps costs, for comparison.
class SteadyClock : public WallClock {
public:
    explicit SteadyClock(bool spin = false) : spin_(spin) {}
    void WakeOnInput(int fd) { wake_ = fd; }
    machine::Nanoseconds Now() override;
    void SleepUntil(machine::Nanoseconds when) override;
    // Whether a sleep ended for input since the last call.
    bool TakeInput();
    // Whether input is waiting on the descriptor now.
    [[nodiscard]] bool InputWaiting() const;

private:
    bool spin_;
    int wake_ = -1;
    bool input_ = false;
};

class Pacer {
public:
    // `maxLag`: how far machine time may fall behind before the mapping moves.
    Pacer(WallClock& clock, machine::Nanoseconds maxLag);

    // Returns when the wall clock has reached machine time `machineTime`,
    // sleeping if the machine is ahead. Gives the wall clock then.
    machine::Nanoseconds Wait(machine::Nanoseconds machineTime);

    // The wall-clock moment that machine time `machineTime` stands for now.
    [[nodiscard]] machine::Nanoseconds RealFor(machine::Nanoseconds machineTime) const { return offset_ + machineTime; }
    // The machine time that wall-clock moment `real` stands for now.
    [[nodiscard]] machine::Nanoseconds MachineFor(machine::Nanoseconds real) const { return real - offset_; }
    // Whether the last Wait slept: a sleep notices input as it comes.
    [[nodiscard]] bool Slept() const { return slept_; }
    [[nodiscard]] int Stalls() const { return stalls_; }
    [[nodiscard]] machine::Nanoseconds TimeLost() const { return lost_; }

private:
    WallClock& clock_;
    machine::Nanoseconds maxLag_;
    bool started_ = false;
    machine::Nanoseconds offset_ = 0;
    bool slept_ = false;
    int stalls_ = 0;
    machine::Nanoseconds lost_ = 0;
};

}  // namespace host
