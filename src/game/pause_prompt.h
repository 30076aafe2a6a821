// The pause: a blank screen asking whether to go on; the paused time is left
// out of the game's timing.
#pragma once

#include <cstdint>

namespace game {

extern std::int32_t pauseStartTicks;  // tick count when the prompt opened

void PauseMenu();

}  // namespace game
