/*
 * Turns loaded pictures into positioned pixels and hands them to the display driver one column per
 * call, so the drawing order follows the storage order.
 */
#include "images/image_drawing.h"

#include <array>
#include <span>

#include "display/vga_driver.h"

namespace images {

// Column by column, as stored.
void DrawImage(const Image& image, std::int16_t x, std::int16_t y) {
    // Large enough for the greatest height a byte can hold; only the first image.height entries
    // are filled and sent.
    std::array<display::Pixel, 255> column;
    for (int i = 1; i <= image.width; ++i) {
        for (int j = 1; j <= image.height; ++j) {
            column[j - 1] = {static_cast<std::int16_t>(x + i), static_cast<std::int16_t>(y + j), image.At(i, j)};
        }
        display::PutPixels(std::span(column).first(image.height));
    }
}

void DrawDigitTile(std::uint8_t digit, std::int16_t x, std::int16_t y, std::uint8_t style) {
    if (style != TilePlain && style != TileTarget && style != TilePicked) return;
    // The digit must be 0 to 9, the range of the array.
    const Image& tile = DigitTiles[digit];
    std::array<display::Pixel, 60> column;
    for (int i = 1; i <= 43; ++i) {
        for (int j = 1; j <= 60; ++j) {
            const std::uint8_t v = tile.At(i, j);
            std::uint8_t colour = v;
            if (style == TileTarget) colour = v == 3 ? 0 : 4;
            // The distance from colour 17: 20 gives 3, 17 gives 0 and 3 gives 14.
            if (style == TilePicked) colour = static_cast<std::uint8_t>(v > 17 ? v - 17 : 17 - v);
            column[j - 1] = {static_cast<std::int16_t>(x + i), static_cast<std::int16_t>(y + j), colour};
        }
        display::PutPixels(column);
    }
}

}  // namespace images
