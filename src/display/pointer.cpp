/*
 * Draws the 7 x 7 pointer into video memory and puts back what it covered. PointerShow reads each
 * pixel into pointerBackground before painting over it, and PointerHide writes that copy back. A
 * hide therefore needs the same x and y as the show before it, and a second show on the same spot
 * without a hide would store the pointer's own pixels as background.
 */
#include "display/pointer.h"

#include <array>
#include <string_view>

#include "display/vga_driver.h"

namespace display {
namespace {

constexpr std::uint8_t kPointerColour = 4;

// The outline of a plus sign, '#' drawn. Symmetric about both diagonals, so
// rows and columns read alike.
// clang-format off
constexpr std::array<std::string_view, 7> kPointerArt = {
    "..###..",
    "..#.#..",
    "###.###",
    "#.....#",
    "###.###",
    "..#.#..",
    "..###..",
};
// clang-format on

constexpr std::array<std::array<std::uint8_t, 8>, 8> MaskFromArt() {
    // Row and column 0 stay 0, as the loops count from 1.
    std::array<std::array<std::uint8_t, 8>, 8> mask{};
    for (int i = 1; i <= 7; ++i) {
        for (int j = 1; j <= 7; ++j) mask[i][j] = kPointerArt[j - 1][i - 1] == '#' ? 7 : 17;
    }
    return mask;
}

// With origin 100, index 1 gives 98 and index 7 gives 104.
std::int16_t Cell(std::int16_t origin, int index) { return static_cast<std::int16_t>(origin - 3 + index); }

}  // namespace

const std::array<std::array<std::uint8_t, 8>, 8> PointerMask = MaskFromArt();
std::array<std::array<std::uint8_t, 8>, 8> pointerBackground{};
std::int16_t pointerX = 1, pointerY = 1, mouseNowX = 1, mouseNowY = 1;

void PointerSave(std::int16_t x, std::int16_t y) {
    for (int i = 1; i <= 7; ++i) {
        for (int j = 1; j <= 7; ++j) pointerBackground[i][j] = GetPixel(Cell(x, i), Cell(y, j));
    }
}

void PointerShow(std::int16_t x, std::int16_t y) {
    for (int i = 1; i <= 7; ++i) {
        for (int j = 1; j <= 7; ++j) {
            pointerBackground[i][j] = GetPixel(Cell(x, i), Cell(y, j));
            if (PointerMask[i][j] == 7) PutPixel(Cell(x, i), Cell(y, j), kPointerColour);
        }
    }
}

void PointerHide(std::int16_t x, std::int16_t y) {
    std::array<Pixel, 49> background;
    std::size_t n = 0;
    // Puts back all 49 cells, also those the mask left unpainted.
    for (int i = 7; i >= 1; --i) {
        for (int j = 7; j >= 1; --j) background[n++] = {Cell(x, i), Cell(y, j), pointerBackground[i][j]};
    }
    PutPixels(background);
}

}  // namespace display
