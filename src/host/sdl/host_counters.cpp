/*
 * Prints a run's figures and logs how long mouse input takes to show. Input opens a sample, and
 * Presented closes it at the first frame that changed near the latest position.
 */
#include "host/sdl/host_counters.h"

namespace host {

void HostCounters::Report(machine::Nanoseconds realNow, const Pacer& pacer, int underruns) const {
    const double real = static_cast<double>(realNow - startReal) / 1e9;
    // Time is averaged over looks but pixels over frames; with a count of zero the average prints
    // as 0.
    std::fprintf(stderr,
                 "zifron: host: %.3f s real, %.3f s machine, %d frames presented of %d looked at "
                 "(%.3f ms each, %.0f window pixels handed over each), %d hand-overs, %d event fetches, "
                 "%d stalls (%.1f ms lost), %d audio underruns\n",
                 real, static_cast<double>(lastMachine) / 1e9, frames, looks,
                 looks ? static_cast<double>(presenting) / 1e6 / looks : 0.0,
                 frames ? static_cast<double>(handedOver) / frames : 0.0, syncs, fetches, pacer.Stalls(),
                 static_cast<double>(pacer.TimeLost()) / 1e6, underruns);
}

void LatencyProbe::Input(machine::Nanoseconds at, int x, int y) {
    if (!file_ || (pending_ && x == x_ && y == y_)) return;
    if (!pending_) since_ = at;  // later events before the frame wait less: the first counts
    pending_ = true;
    // A new position moves the target while since_ stays.
    x_ = x;
    y_ = y;
}

void LatencyProbe::Presented(machine::Nanoseconds at, const WindowPicture& picture) {
    if (!pending_ || !picture.ChangedNear(x_, y_, 4)) return;
    std::fprintf(file_, "%lld\n", static_cast<long long>((at - since_) / 1000));
    // Flushed so that each sample reaches the file even if the run is cut short.
    std::fflush(file_);
    pending_ = false;
}

}  // namespace host
