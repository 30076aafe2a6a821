// What the window host counts for measurements: the figures of a run
// (ZIFRON_HOST_STATS) and the latency of mouse events (ZIFRON_LATENCY_LOG).
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/sdl/pacer.h"
#include "host/sdl/window_picture.h"
#include "machine/cost.h"

namespace host {

struct HostCounters {
    int syncs = 0;                // hand-overs from the machine
    int fetches = 0;              // event fetches
    int looks = 0;                // presents begun
    int frames = 0;               // presents that handed pixels over
    std::int64_t handedOver = 0;  // window pixels, over all frames
    machine::Nanoseconds presenting = 0;
    machine::Nanoseconds startReal = 0;    // the wall clock at the first hand-over
    machine::Nanoseconds lastMachine = 0;  // machine time at the last one

    // One line on standard error.
    void Report(machine::Nanoseconds realNow, const Pacer& pacer, int underruns) const;
};

// The time from a mouse event to the first presented frame that changed
// near where the event put the mouse: the frame with the moved pointer.
class LatencyProbe {
public:
    // One line per sample, in microseconds, written as it is taken; nothing without a path.
    explicit LatencyProbe(const char* path) : file_(path && *path ? std::fopen(path, "w") : nullptr) {}
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;
    ~LatencyProbe() {
        if (file_) std::fclose(file_);
    }
    // The mouse is now at (x, y) on the screen.
    void Input(machine::Nanoseconds at, int x, int y);
    void Presented(machine::Nanoseconds at, const WindowPicture& picture);

private:
    std::FILE* file_;
    bool pending_ = false;
    machine::Nanoseconds since_ = 0;
    int x_ = 0, y_ = 0;
};

}  // namespace host
