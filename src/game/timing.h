// Game time in ticks of the BIOS clock: the elapsed number, the average per
// solved task and the pace marker.
#pragma once

#include <cstdint>

namespace game {

extern std::int32_t startTicks;      // tick count at the start of the game, moved on by each pause
extern std::uint8_t solvedCount;     // targets solved in this game
extern std::int32_t lastSolveTicks;  // game time at the latest solve
extern std::int32_t averageTicks;    // whole ticks per solved task at the latest solve

// What TickCount needs to count on past midnight: the raw counter at the
// previous reading, and a day of ticks for every midnight passed since.
extern std::uint32_t previousTickReading;
extern std::int32_t midnightTicks;

// The BIOS tick counter, read consistently, counting on past midnight.
std::int32_t TickCount();
void ShowElapsed();
void UpdateAverage();
void DrawPaceMarker(bool slow);

}  // namespace game
