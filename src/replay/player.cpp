#include "replay/player.h"

namespace replay {

machine::Nanoseconds Player::Feed(machine::Machine& machine) {
    const auto& inputs = replay_.inputs;
    while (next_ < inputs.size() && inputs[next_].at <= machine.Now()) {
        if (inputs[next_].at < machine.Now() && !firstLate_) firstLate_ = next_;
        machine.Deliver(inputs[next_++]);
    }
    return next_ < inputs.size() ? inputs[next_].at : replay_.end.at;
}

bool Player::AtEnd(const machine::Machine& machine) const {
    return next_ == replay_.inputs.size() && machine.Now() >= replay_.end.at;
}

}  // namespace replay

namespace replay {
std::string EndDifference(const ReplayEnd& recorded, const ReplayEnd& reached) {
    if (reached.games != recorded.games) {
        return std::to_string(reached.games) + " games ended, recorded " + std::to_string(recorded.games);
    }
    if (recorded.result != reached.result) {
        auto shown = [](const std::string& result) { return result.empty() ? std::string("no game") : result; };
        return "the game ended as " + shown(reached.result) + ", recorded " + shown(recorded.result);
    }
    if (recorded.exitCode && recorded.exitCode != reached.exitCode) {
        return "the run ended with code " + (reached.exitCode ? std::to_string(*reached.exitCode) : std::string("-")) +
               ", recorded " + std::to_string(*recorded.exitCode);
    }
    if (reached.at != recorded.at) {
        return "ended at machine time " + std::to_string(reached.at) + " ns, recorded " + std::to_string(recorded.at);
    }
    return {};
}

}  // namespace replay
