// The character generator of the text modes: 256 glyphs of 8 x 16 pixels in
// code page 437 order, row by row, the leftmost pixel in bit 7. Made at build
// time from assets/font/vga8x16.txt.
#pragma once

#include <array>
#include <cstdint>

namespace machine {

constexpr int kFontGlyphs = 256;
constexpr int kFontHeight = 16;

extern const std::array<std::uint8_t, kFontGlyphs * kFontHeight> kCharacterGenerator;

}  // namespace machine
