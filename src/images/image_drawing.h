// Pictures and digit tiles on the screen: (x, y) is one pixel left of and
// above the first pixel drawn.
#pragma once

#include <cstdint>

#include "images/image_loader.h"

namespace images {

constexpr std::uint8_t TilePlain = 1;
constexpr std::uint8_t TileTarget = 2;
constexpr std::uint8_t TilePicked = 3;

void DrawImage(const Image& image, std::int16_t x, std::int16_t y);
void DrawDigitTile(std::uint8_t digit, std::int16_t x, std::int16_t y, std::uint8_t style);

}  // namespace images
