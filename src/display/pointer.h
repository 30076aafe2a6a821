// The program's own 7 x 7 mouse pointer, drawn into video memory with a copy
// of the pixels underneath.
#pragma once

#include <array>
#include <cstdint>

namespace display {

extern const std::array<std::array<std::uint8_t, 8>, 8> PointerMask;  // [column 1..7][row 1..7]: 7 drawn, 17 not
extern std::array<std::array<std::uint8_t, 8>, 8> pointerBackground;  // [column 1..7][row 1..7]

// Where the pointer is drawn, and the latest mouse reading.
extern std::int16_t pointerX, pointerY, mouseNowX, mouseNowY;

void PointerSave(std::int16_t x, std::int16_t y);
void PointerShow(std::int16_t x, std::int16_t y);
void PointerHide(std::int16_t x, std::int16_t y);

}  // namespace display
