// The PC speaker as sound samples: a square wave switched on and off at
// moments of machine time, so that every tone has exactly its frequency and
// length in the output, however late the samples are asked for. Each sample is
// the wave's average over the sample's span, so edges that fall between
// samples neither jitter nor alias.
#pragma once

#include <deque>
#include <vector>

#include "machine/cost.h"

namespace host {

class SpeakerSynth {
public:
    SpeakerSynth(int sampleRate, float amplitude, machine::Nanoseconds start = 0);

    // The speaker went on (hz > 0) or off at machine time `at`; times do not go back.
    void Switch(machine::Nanoseconds at, int hz);
    // Appends every sample whose span ends at or before machine time `until`.
    void Render(machine::Nanoseconds until, std::vector<float>& out);

    // Machine time where the next sample starts.
    [[nodiscard]] machine::Nanoseconds RenderedUntil() const { return SampleStart(index_); }
    // True when nothing has sounded from `since` up to the end of what is known.
    [[nodiscard]] bool QuietSince(machine::Nanoseconds since) const;
    [[nodiscard]] int SampleRate() const { return rate_; }

private:
    struct Change {
        machine::Nanoseconds at;
        int hz;
    };
    [[nodiscard]] machine::Nanoseconds SampleStart(long long index) const;
    // The wave's integral over a stretch of `length` at the present frequency,
    // in units of nanoseconds at full level; advances the phase.
    double Integrate(machine::Nanoseconds length);

    int rate_;
    float amplitude_;
    machine::Nanoseconds base_;  // where sample 0 of the current second starts
    long long index_ = 0;        // next sample, counted from base_
    std::deque<Change> pending_;
    int hz_ = 0;
    double phase_ = 0;  // in cycles, 0..1; the wave is high in the first half
    machine::Nanoseconds quietSince_;
};

}  // namespace host
