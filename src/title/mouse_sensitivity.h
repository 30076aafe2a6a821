// The dialog behind the title screen's mouse button: the mouse speed for
// each direction, set by moving the mouse.
#pragma once

#include <cstdint>

namespace title {

// 1..240; the driver gets each div 3 as its mickeys per 8 pixels.
extern std::int16_t mouseSpeedX, mouseSpeedY;

void AdjustMouseSensitivity();

}  // namespace title
