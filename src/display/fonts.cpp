#include "display/fonts.h"

#include <array>
#include <cstring>

#include "display/font_glyphs.h"
#include "display/vga_driver.h"

namespace display {

namespace {

constexpr std::size_t kMaxTextLength = 255;  // a short string holds no more
constexpr int kLargeSpace = 27;
constexpr int kSmallSpace = 27;

// A character without a glyph (a player's name may hold any key) draws as a space.
int LargeGlyphNumber(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 64;
    return kLargeSpace;
}

int SmallGlyphNumber(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 64;
    if (ch >= '0' && ch <= '9') return ch - 18;
    if (ch == '!') return 28;
    if (ch == '.') return 29;
    return kSmallSpace;
}

std::string_view ShortString(std::string_view text) { return text.substr(0, kMaxTextLength); }

// PutPixel gets the low byte of value × colour; highlights (31) thus come out as minus the colour.
std::uint8_t CellColour(std::uint8_t cell, std::uint16_t colour) { return static_cast<std::uint8_t>(cell * colour); }

// CellColour of every cell, eight at a time: a cell times a colour byte fits
// in sixteen bits, so one 64-bit multiply does four cells in their own lanes.
template <std::size_t N>
std::array<std::uint8_t, N> CellColours(const std::array<std::uint8_t, N>& cells, std::uint16_t colour) {
    constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFu;
    const std::uint64_t c = colour & 0xFFu;
    std::array<std::uint8_t, N> out;
    std::size_t k = 0;
    for (; k + 8 <= N; k += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, cells.data() + k, 8);
        eight = ((eight & kLow) * c & kLow) | (((eight >> 8) & kLow) * c & kLow) << 8;
        std::memcpy(out.data() + k, &eight, 8);
    }
    for (; k < N; ++k) out[k] = CellColour(cells[k], colour);
    return out;
}

std::int16_t At(int base, int offset) { return static_cast<std::int16_t>(base + offset); }

// The play screen's counters redraw the same few double glyphs at the same
// places hundreds of times a second: their pixels are worked out once while
// they stay here.
struct DoubleGlyph {
    int number = 0, left = 0, y = 0;
    std::uint16_t colour = 0;
    std::array<Pixel, 4 * kSmallSize * kSmallSize> dots;

    [[nodiscard]] bool Holds(int n, int l, int top, std::uint16_t c) const {
        return number == n && left == l && y == top && colour == c;
    }
};
std::array<DoubleGlyph, 16> doubleGlyphs;

// A prompt blinking through its colours shades the same glyphs in the same
// few colours pass after pass: each is worked out once while it stays here.
struct ShadedGlyph {
    int number = 0;
    std::uint8_t colour = 0;
    LargeGlyph cells{};

    // What the cells are named by for PutPixelBlock: they follow from the glyph and the colour.
    [[nodiscard]] std::uint64_t Shape() const {
        return std::uint64_t{1} << 32 | static_cast<std::uint64_t>(number) << 8 | colour;
    }
};
std::array<ShadedGlyph, 512> shadedGlyphs;

const ShadedGlyph& Shaded(int number, std::uint16_t colour) {
    const auto low = static_cast<std::uint8_t>(colour);  // all that a cell's colour keeps of it
    ShadedGlyph& kept = shadedGlyphs[static_cast<std::size_t>(number * 37 + low * 11) % shadedGlyphs.size()];
    if (kept.number != number || kept.colour != low) {
        kept.number = number;
        kept.colour = low;
        kept.cells = CellColours(LargeFont[static_cast<std::size_t>(number - 1)], colour);
    }
    return kept;
}

}  // namespace

void DrawLargeText(std::int16_t x, std::int16_t y, std::uint16_t colour, std::string_view text) {
    text = ShortString(text);
    for (std::size_t i = 1; i <= text.size(); ++i) {
        const int left = x + 20 * static_cast<int>(i);
        const ShadedGlyph& glyph = Shaded(LargeGlyphNumber(text[i - 1]), colour);
        PutPixelBlock(At(left, 0), y, kLargeSize, glyph.cells, glyph.Shape());
    }
}

void DrawSmallText(std::int16_t x, std::int16_t y, std::uint16_t colour, std::string_view text) {
    text = ShortString(text);
    for (std::size_t i = 1; i <= text.size(); ++i) {
        const SmallGlyph& glyph = SmallFont[static_cast<std::size_t>(SmallGlyphNumber(text[i - 1]) - 1)];
        const int left = x + 6 * static_cast<int>(i);
        PutPixelBlock(At(left, 0), y, kSmallSize, CellColours(glyph, colour));
    }
}

void DrawDoubleText(std::int16_t x, std::int16_t y, std::uint16_t colour, std::string_view text) {
    text = ShortString(text);
    for (std::size_t i = 1; i <= text.size(); ++i) {
        const int number = SmallGlyphNumber(text[i - 1]);
        const int left = x + 12 * static_cast<int>(i);
        DoubleGlyph& cached = doubleGlyphs[static_cast<std::size_t>(left / 12 + 7 * y) % doubleGlyphs.size()];
        if (!cached.Holds(number, left, y, colour)) {
            const SmallGlyph& glyph = SmallFont[static_cast<std::size_t>(number - 1)];
            cached = {number, left, y, colour, {}};
            for (int k = 0; k < kSmallSize * kSmallSize; ++k) {
                const int px = left + 2 * (k % kSmallSize);
                const int py = y + 2 * (k / kSmallSize);
                const std::uint8_t shade = CellColour(glyph[static_cast<std::size_t>(k)], colour);
                cached.dots[4 * k] = {At(px, 0), At(py, 0), shade};
                cached.dots[4 * k + 1] = {At(px, 1), At(py, 0), shade};
                cached.dots[4 * k + 2] = {At(px, 0), At(py, 1), shade};
                cached.dots[4 * k + 3] = {At(px, 1), At(py, 1), shade};
            }
        }
        PutPixels(cached.dots);
    }
}

}  // namespace display
