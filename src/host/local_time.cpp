/*
 * Splits the system clock's current second into local hours, minutes and seconds and adds them up
 * with the nanoseconds left over.
 */
#include "host/local_time.h"

#include <ctime>

namespace host {

machine::Nanoseconds LocalTimeOfDay() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    constexpr machine::Nanoseconds kSecond = 1'000'000'000;
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * kSecond + ts.tv_nsec;
}

}  // namespace host
