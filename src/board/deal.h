// A board's deal of the day (or of the week): each day's seed follows from the
// board's own salt, its code and the date where the board is.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace board {

enum class DealEvery { Never, Day, Week };

std::optional<DealEvery> DealEveryFrom(const std::string& name);  // "day", "week"; "" is Never
const char* DealEveryName(DealEvery every);

// An IANA name the system's time zone database holds ("Europe/Berlin", "UTC"),
// read through a library rather than TZ, which is the whole process's.
bool IsTimeZone(const std::string& name);

// The day the deal belongs to at `when`, as YYYY-MM-DD in `zone`: the date
// itself, or for a weekly deal the Monday of that week.
std::string DealDay(DealEvery every, const std::string& zone, std::time_t when);

std::uint32_t DealSeed(const std::string& salt, const std::string& code, const std::string& day);

// A game of the deal before sent this long after it ended still counts for it.
constexpr std::time_t kLateSeconds = 3600;

// The board's clock: the system's, unless ZIFRON_BOARD_NOW (for tests only)
// names the UTC time it started at, "2027-03-28T22:30:00Z"; it runs on from there.
std::time_t BoardNow();

}  // namespace board
