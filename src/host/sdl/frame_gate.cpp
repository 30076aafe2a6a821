#include "host/sdl/frame_gate.h"

#include <algorithm>

namespace host {

bool FrameGate::Due(machine::Nanoseconds now, std::uint64_t picture, bool drawn) {
    const bool settled = picture == atLastLook_ || drawn;
    atLastLook_ = picture;
    settledAtLastLook_ = settled;
    // Each frame takes a refresh's worth of credit, which builds up to two
    // refreshes while the picture rests: a pointer that moves just after a
    // clock tick was shown need not wait a whole refresh.
    credit_ = std::min(credit_ + (now - creditAt_.value_or(now)), 2 * refresh_);
    creditAt_ = now;
    if (shown_ == picture) {
        drawing_ = false;
        return false;
    }
    if (!changedSince_) changedSince_ = drawing_ ? lastPresent_.value_or(now) : now;
    const bool rateAllows = credit_ >= refresh_ && (!lastPresent_ || now - *lastPresent_ >= refresh_ / 4);
    // A picture still being drawn waits for the drawing to pause, but never
    // more than half a refresh.
    const bool complete = settled || now - *changedSince_ >= refresh_ / 2;
    return !shown_ || (rateAllows && complete);
}

machine::Nanoseconds FrameGate::NextLook(machine::Nanoseconds now, machine::Nanoseconds settle) const {
    if (!shown_ || !lastPresent_) return now + settle;
    // Credit grows with time, up to two refreshes: it has one refresh by then.
    const machine::Nanoseconds rate =
        std::max({now, creditAt_.value_or(now) + refresh_ - credit_, *lastPresent_ + refresh_ / 4});
    if (!changedSince_) return drawing_ ? rate : now + settle;
    const machine::Nanoseconds drawn = std::min(*changedSince_ + refresh_ / 2, now + settle);
    return std::max(rate, drawn);
}

void FrameGate::Presented(machine::Nanoseconds now, std::uint64_t picture) {
    credit_ = std::max<machine::Nanoseconds>(0, credit_ - refresh_);
    lastPresent_ = now;
    drawing_ = !settledAtLastLook_;
    shown_ = picture;
    changedSince_.reset();
}

}  // namespace host
