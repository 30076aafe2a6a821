// When the window shows a new frame: only when the picture changed, no more
// often than the display refreshes, and within a refresh of the change.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/cost.h"

namespace host {

class FrameGate {
public:
    explicit FrameGate(machine::Nanoseconds refresh) : refresh_(refresh) {}
    void SetRefresh(machine::Nanoseconds refresh) { refresh_ = refresh; }

    // At a hand-over at wall-clock `now`, with `picture` naming what the
    // window would show (it changes whenever that does): whether to present.
    // Call once per hand-over. `drawn`: the picture is known to have rested
    // since its last change, though no earlier look saw it so.
    bool Due(machine::Nanoseconds now, std::uint64_t picture, bool drawn = false);
    void Presented(machine::Nanoseconds now, std::uint64_t picture);
    // Whether the picture last looked at waits to be shown.
    [[nodiscard]] bool Pending() const { return shown_ != atLastLook_; }
    // Whether the last frame was shown while the picture was still being
    // drawn, and no look has found it at rest since: its next change counts
    // as begun when that frame was shown.
    [[nodiscard]] bool Drawing() const { return drawing_; }
    // While a picture waits, or is being drawn: the earliest moment after
    // `now` that Due could say yes for it, or at the latest `now + settle`, the
    // next look that could find it drawn. Looks before that would only see it
    // still changing.
    [[nodiscard]] machine::Nanoseconds NextLook(machine::Nanoseconds now, machine::Nanoseconds settle) const;

private:
    machine::Nanoseconds refresh_;
    std::optional<std::uint64_t> shown_;
    std::uint64_t atLastLook_ = 0;
    bool settledAtLastLook_ = false;
    bool drawing_ = false;
    std::optional<machine::Nanoseconds> changedSince_;
    machine::Nanoseconds credit_ = 0;
    std::optional<machine::Nanoseconds> creditAt_;
    std::optional<machine::Nanoseconds> lastPresent_;
};

}  // namespace host
