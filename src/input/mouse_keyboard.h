// The program's only access to the mouse driver and its direct access to the
// keyboard BIOS. Every query is a fresh driver call.
#pragma once

#include <cstdint>

namespace input {

void MouseSetRatio(std::int16_t horizontal, std::int16_t vertical);
std::int16_t MouseX();
std::int16_t MouseY();
bool MouseLeft();
bool MouseRight();
bool MouseMiddle();
void MouseMoveTo(std::int16_t x, std::int16_t y);
void MouseSetXRange(std::int16_t min, std::int16_t max);
void MouseSetYRange(std::int16_t min, std::int16_t max);
// A character code 1..255, or 1000 plus the scan code of a key without one.
std::int16_t ReadKeyCode();

}  // namespace input
