// The two built-in bitmap fonts and the three text routines. Character i
// (from 1) starts one full pitch right of x; every cell is written, so text
// is opaque within its cells.
#pragma once

#include <cstdint>
#include <string_view>

namespace display {

void DrawLargeText(std::int16_t x, std::int16_t y, std::uint16_t colour, std::string_view text);   // pitch 20
void DrawSmallText(std::int16_t x, std::int16_t y, std::uint16_t colour, std::string_view text);   // pitch 6
void DrawDoubleText(std::int16_t x, std::int16_t y, std::uint16_t colour, std::string_view text);  // pitch 12

}  // namespace display
