/*
 * Ties machine time to the monotonic clock through one offset. The first Wait fixes it, later ones
 * sleep until the moment it gives, and too long a lag moves it on. A sleep cut short by input is
 * noted in input_ until TakeInput clears it.
 */
#include "host/sdl/pacer.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "machine/machine.h"

namespace host {

machine::Nanoseconds SteadyClock::Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return machine::Nanoseconds{ts.tv_sec} * machine::kSecond + ts.tv_nsec;
}

void SteadyClock::SleepUntil(machine::Nanoseconds when) {
    if (spin_) {
        while (Now() < when) {
        }
        return;
    }
    if (wake_ < 0) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(when / machine::kSecond);
        ts.tv_nsec = static_cast<long>(when % machine::kSecond);
        // The deadline is absolute, so a sleep broken by a signal resumes without drift.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        return;
    }
    // ppoll takes a relative time, so what is left is worked out afresh each round.
    for (machine::Nanoseconds now = Now(); now < when; now = Now()) {
        const machine::Nanoseconds left = when - now;
        const timespec ts{static_cast<time_t>(left / machine::kSecond), static_cast<long>(left % machine::kSecond)};
        pollfd fd{wake_, POLLIN, 0};
        if (ppoll(&fd, 1, &ts, nullptr) > 0) {
            input_ = true;
            return;
        }
    }
}

bool SteadyClock::TakeInput() {
    const bool input = input_;
    input_ = false;
    return input;
}

bool SteadyClock::InputWaiting() const {
    if (wake_ < 0) return true;
    pollfd fd{wake_, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

Pacer::Pacer(WallClock& clock, machine::Nanoseconds maxLag) : clock_(clock), maxLag_(maxLag) {}

machine::Nanoseconds Pacer::Wait(machine::Nanoseconds machineTime) {
    machine::Nanoseconds now = clock_.Now();
    if (!started_) {
        started_ = true;
        // Machine time 0 at clock 5 s gives 5 s, so machine time 2 s is due at 7 s.
        offset_ = now - machineTime;
        return now;
    }
    const machine::Nanoseconds due = offset_ + machineTime;
    slept_ = now < due;
    if (slept_) {
        clock_.SleepUntil(due);
        return clock_.Now();
    }
    // A smaller lag leaves the offset alone, and the machine catches up by not sleeping.
    if (now - due > maxLag_) {
        // A stall (the process was not running, or a frame took long): from
        // here on machine time stands for later real time.
        offset_ += now - due;
        lost_ += now - due;
        ++stalls_;
    }
    return now;
}

}  // namespace host
