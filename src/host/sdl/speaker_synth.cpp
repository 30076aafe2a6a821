#include "host/sdl/speaker_synth.h"

#include <algorithm>
#include <cmath>

#include "machine/machine.h"

namespace host {
namespace {

// The integral of the square wave from phase 0 to `phase` (in cycles): it
// climbs through the high half and falls back to 0 through the low half.
double Climb(double phase) {
    const double f = phase - std::floor(phase);
    return f < 0.5 ? f : 1.0 - f;
}

}  // namespace

SpeakerSynth::SpeakerSynth(int sampleRate, float amplitude, machine::Nanoseconds start)
    : rate_(sampleRate), amplitude_(amplitude), base_(start), quietSince_(start) {}

machine::Nanoseconds SpeakerSynth::SampleStart(long long index) const {
    return base_ + index * machine::kSecond / rate_;
}

void SpeakerSynth::Switch(machine::Nanoseconds at, int hz) {
    pending_.push_back({at, hz});
    if (hz == 0) quietSince_ = at;
}

bool SpeakerSynth::QuietSince(machine::Nanoseconds since) const {
    const bool off = pending_.empty() ? hz_ == 0 : pending_.back().hz == 0;
    return off && quietSince_ <= since;
}

double SpeakerSynth::Integrate(machine::Nanoseconds length) {
    if (hz_ == 0 || length <= 0) return 0;
    const double cycles = static_cast<double>(hz_) * static_cast<double>(length) / 1e9;
    const double area = (Climb(phase_ + cycles) - Climb(phase_)) * 1e9 / hz_;
    phase_ += cycles;
    phase_ -= std::floor(phase_);
    return area;
}

void SpeakerSynth::Render(machine::Nanoseconds until, std::vector<float>& out) {
    for (;;) {
        const machine::Nanoseconds from = SampleStart(index_), to = SampleStart(index_ + 1);
        if (to > until) return;
        double area = 0;
        machine::Nanoseconds t = from;
        while (!pending_.empty() && pending_.front().at < to) {
            const Change change = pending_.front();
            pending_.pop_front();
            const machine::Nanoseconds at = std::max(change.at, t);
            area += Integrate(at - t);
            t = at;
            // A tone out of silence starts on a rising edge; a change of pitch
            // keeps the wave going where it is.
            if (hz_ == 0) phase_ = 0;
            hz_ = change.hz;
        }
        area += Integrate(to - t);
        out.push_back(static_cast<float>(amplitude_ * area / static_cast<double>(to - from)));
        if (++index_ == rate_) {  // keep the products small: a new second starts
            base_ += machine::kSecond;
            index_ = 0;
        }
    }
}

}  // namespace host
