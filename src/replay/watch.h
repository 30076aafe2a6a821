// Watching a replay on a host with a window: the replay's input goes to the
// machine at its machine times and the player's own is not taken, except to
// pause, go on and stop. Machine time runs `speed` times as fast as real time.
#pragma once

#include <string>
#include <utility>

#include "machine/machine.h"
#include "replay/player.h"

namespace replay {

class Watch {
public:
    // `name`: what the window or the page is called; the title says the rest.
    Watch(const Replay& replay, double speed, std::string name)
        : player_(replay), speed_(speed), name_(std::move(name)) {}

    // Hands over the inputs that are due; at the replay's end asks the run to
    // end. Gives the machine time it is next due at.
    machine::Nanoseconds Feed(machine::Machine& machine);
    // The player's Esc or the window's close button.
    void Stop(machine::Machine& machine);
    void TogglePause() { paused_ = !paused_; }

    [[nodiscard]] bool Paused() const { return paused_; }
    [[nodiscard]] double Speed() const { return speed_; }
    [[nodiscard]] std::string Title() const {
        return name_ +
               (paused_ ? " - replay, paused (Space: go on, Esc: stop)" : " - replay (Space: pause, Esc: stop)");
    }
    // The machine time that stands for real time: scaled by the speed.
    [[nodiscard]] machine::Nanoseconds Paced(machine::Nanoseconds machineTime) const {
        return static_cast<machine::Nanoseconds>(static_cast<double>(machineTime) / speed_);
    }
    [[nodiscard]] bool Stopped() const { return stopped_; }
    [[nodiscard]] const Player& Playing() const { return player_; }

private:
    Player player_;
    double speed_;
    std::string name_;
    bool paused_ = false;
    bool stopped_ = false;
    bool ended_ = false;
};

}  // namespace replay
