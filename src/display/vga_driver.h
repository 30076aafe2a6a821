// The only code that touches the display hardware: mode switches, the
// palette, single pixels and runs, and the screen wipe.
#pragma once

#include <cstdint>
#include <span>

namespace display {

extern bool graphicsEntered;
extern std::uint8_t savedVideoMode;

void SaveVideoMode();
void RestoreVideoMode();
void SetGraphicsMode();
void PutPixel(std::int16_t x, std::int16_t y, std::uint8_t colour);
struct Pixel {
    std::int16_t x, y;
    std::uint8_t colour;
    std::uint8_t unused = 0;  // no padding: runs of pixels compare as bytes
};
// The pixels in order, each as PutPixel puts it: nearly always nothing is due
// within them all, and then they cost the host less than one by one.
void PutPixels(std::span<const Pixel> pixels);
// A block of pixels `width` wide, row by row from the top left (x, y), each
// row left to right: colours[k] at (x + k % width, y + k / width), each as
// PutPixel puts it. A glyph or a piece of a line costs the host less so than
// as separate pixels.
void PutPixelBlock(std::int16_t x, std::int16_t y, int width, std::span<const std::uint8_t> colours);
// The same for colours that `shape` (not 0) names: a caller that works a
// glyph's colours out once and draws them again and again names them, so that
// the block is known again by its name and not by going through its colours.
// Colours of the same shape are the same.
void PutPixelBlock(std::int16_t x, std::int16_t y, int width, std::span<const std::uint8_t> colours,
                   std::uint64_t shape);
std::uint8_t GetPixel(std::int16_t x, std::int16_t y);
void SetDacColour(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void SetPaletteRegister(std::uint8_t reg, std::uint8_t value);
void InitPalette();
void HLine(std::int16_t x1, std::int16_t x2, std::int16_t y, std::uint8_t colour);
void VLine(std::int16_t y1, std::int16_t y2, std::int16_t x, std::uint8_t colour);
void WipeScreen();

}  // namespace display
