// Game time in ticks of the BIOS clock: the elapsed number, the average per
// solved task and the pace marker.
#pragma once

#include <cstddef>
#include <cstdint>

namespace game {

constexpr std::int32_t kTicksPerDay = 1573040;  // the BIOS counter starts again at 0 at midnight

extern std::int32_t startTicks;      // tick count at the start of the game, moved on by each pause
extern std::uint8_t solvedCount;     // targets solved in this game
extern std::int32_t lastSolveTicks;  // game time at the latest solve
extern std::int32_t averageTicks;    // whole ticks per solved task at the latest solve

// What TickCount needs to count on past midnight: the raw counter at the
// previous reading, and a day of ticks for every midnight passed since.
extern std::uint32_t previousTickReading;
extern std::int32_t midnightTicks;

// Characters of the number last drawn in each field, so that a shorter one
// can blank the digits it would leave behind.
extern std::size_t elapsedWidth;
extern std::size_t averageWidth;

// The BIOS tick counter, read consistently, counting on past midnight.
std::int32_t TickCount();
// Game start: the clock from now, no task solved yet.
void StartClock();
void ShowElapsed();
void UpdateAverage();
void DrawPaceMarker(bool slow);

}  // namespace game
