#include "images/image_drawing.h"

#include "display/vga_driver.h"

namespace images {

void DrawImage(const Image& image, std::int16_t x, std::int16_t y) {
    for (int i = 1; i <= image.width; ++i) {
        for (int j = 1; j <= image.height; ++j) {
            display::PutPixel(static_cast<std::int16_t>(x + i), static_cast<std::int16_t>(y + j), image.At(i, j));
        }
    }
}

void DrawDigitTile(std::uint8_t digit, std::int16_t x, std::int16_t y, std::uint8_t style) {
    if (style != TilePlain && style != TileTarget && style != TilePicked) return;
    const Image& tile = DigitTiles[digit];
    for (int i = 1; i <= 43; ++i) {
        for (int j = 1; j <= 60; ++j) {
            const std::uint8_t v = tile.At(i, j);
            std::uint8_t colour = v;
            if (style == TileTarget) colour = v == 3 ? 0 : 4;
            if (style == TilePicked) colour = static_cast<std::uint8_t>(v > 17 ? v - 17 : 17 - v);
            display::PutPixel(static_cast<std::int16_t>(x + i), static_cast<std::int16_t>(y + j), colour);
        }
    }
}

}  // namespace images
