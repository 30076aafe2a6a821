// The headless host of a replay: no window, no sound, no sleeping; the input
// comes from the replay at its machine times. At the replay's end the host is
// told once and the run is ended.
#pragma once

#include <functional>
#include <limits>

#include "machine/host.h"
#include "replay/player.h"

namespace replay {

class ReplayHost : public machine::Host {
public:
    // `console` takes the text console's bytes (may be empty); `atEnd` is
    // called once, at the replay's end time or, if the run ends first, by
    // Finish after it. `lastInput` (may be empty) is called once, at the
    // last moment the run is given input: before a recorded request to end
    // (a closed window, say), else with `atEnd`.
    ReplayHost(const Replay& replay, std::function<void(std::string_view)> console,
               std::function<void(machine::Machine&)> atEnd, std::function<void(machine::Machine&)> lastInput = {})
        : replay_(replay),
          player_(replay),
          console_(std::move(console)),
          atEnd_(std::move(atEnd)),
          lastInput_(std::move(lastInput)) {}

    machine::Nanoseconds Sync(machine::Machine& machine) override;
    void ConsoleOutput(std::string_view bytes) override {
        if (console_) console_(bytes);
    }
    // After the run: the end, if the run got there first.
    void Finish(machine::Machine& machine);
    // A playback that has not reached its end by machine time `latest` is
    // ended there (with 255), and neither end call comes.
    void StopAt(machine::Nanoseconds latest) { stopAt_ = latest; }
    [[nodiscard]] bool Stopped() const { return stopped_; }

    [[nodiscard]] const Player& Playing() const { return player_; }
    // The replay's end time was reached while the program ran.
    [[nodiscard]] bool EndReached() const { return endReached_; }

private:
    void LastInput(machine::Machine& machine);

    const Replay& replay_;
    Player player_;
    std::function<void(std::string_view)> console_;
    std::function<void(machine::Machine&)> atEnd_;
    std::function<void(machine::Machine&)> lastInput_;
    bool lastInputSeen_ = false;
    bool ended_ = false;
    bool endReached_ = false;
    machine::Nanoseconds stopAt_ = std::numeric_limits<machine::Nanoseconds>::max();
    bool stopped_ = false;
};

}  // namespace replay
