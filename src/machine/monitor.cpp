/*
 * Turns the present state of the card and the video BIOS into a picture and tracks which pixel
 * rows of it have changed. Follow must come first: it settles the kind of picture and the lit
 * cursor for one moment, and both the row versions and the drawing go by them. Row versions are
 * worked out only on request, by comparing each row's inputs with those remembered from last time.
 * No pixels are kept, so drawing reads the card and the text screen as they stand.
 */
#include "machine/monitor.h"

#include <algorithm>

#include "machine/text_font.h"

namespace machine {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

// Line-graphics characters: the card repeats their 8th column in the 9th, so
// that box lines join; every other glyph has a blank 9th column.
constexpr bool RepeatsEighthColumn(std::uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

}  // namespace

void Monitor::Follow(Nanoseconds now) {
    const Kind kind = bios_.InGraphicsMode() ? Kind::Graphics : bios_.InTextMode() ? Kind::Text : Kind::Blank;
    if (kind != kind_) ++kindChanges_;
    kind_ = kind;
    // Cleared first, so that outside text mode and in the unlit half of the blink no cursor is
    // drawn and the key stays 0.
    cursor_ = {};
    std::uint32_t key = 0;
    if (kind == Kind::Text && CursorLit(now)) {
        cursor_ = bios_.ShownCursor();
        if (cursor_.shown) {
            const TextScreen& text = bios_.Text();
            key = static_cast<std::uint32_t>(1 + text.CursorColumn() +
                                             128 * (text.CursorRow() + 32 * (cursor_.first + 32 * cursor_.last)));
        }
    }
    if (key != cursorKey_) ++cursorChanges_;
    cursorKey_ = key;
}

void Monitor::UpdateRows() const {
    rowsAt_ = Version();
    const TextScreen& text = bios_.Text();
    const int height = Height();
    for (int y = 0; y < kMaxHeight; ++y) {
        Row is{kind_, 0, 0, 0};
        if (y < height) {
            if (kind_ == Kind::Graphics) {
                is.source = card_.RowVersion(y);
            } else if (kind_ == Kind::Text) {
                const int row = y / 16;
                // The card's version covers the palette and the DAC.
                is.source = text.RowVersion(row) + card_.Version();
                // A blink or a move thus touches only the rows concerned: from text row 2 to 5,
                // pixel rows 32 to 47 and 80 to 95.
                if (row == text.CursorRow()) is.cursor = cursorKey_;
            }
        }
        Row& was = rows_[y];
        if (was.kind != is.kind || was.source != is.source || was.cursor != is.cursor) {
            was.kind = is.kind;
            was.source = is.source;
            was.cursor = is.cursor;
            ++was.version;
        }
    }
}

void Monitor::RenderRgbaRows(std::span<std::uint32_t> out, int firstRow, int lastRow) const {
    switch (kind_) {
    case Kind::Graphics: card_.RenderRgbaRows(out, firstRow, lastRow); return;
    case Kind::Text: RenderTextRows(out, firstRow, lastRow); return;
    case Kind::Blank:
        std::fill(out.begin() + firstRow * Vga::kWidth, out.begin() + (lastRow + 1) * Vga::kWidth, kBlack);
        return;
    }
}

void Monitor::RenderTextRows(std::span<std::uint32_t> out, int firstRow, int lastRow) const {
    std::array<std::uint32_t, 16> colour{};
    for (int i = 0; i < 16; ++i) colour[i] = Rgba(card_.ShownColour(static_cast<std::uint8_t>(i)));
    const TextScreen& text = bios_.Text();
    for (int y = firstRow; y <= lastRow; ++y) {
        const int row = y / 16, line = y % 16;
        std::uint32_t* pixel = out.data() + y * kTextWidth;
        const bool cursorLine =
            cursor_.shown && row == text.CursorRow() && line >= cursor_.first && line <= cursor_.last;
        for (int column = 0; column < TextScreen::kColumns; ++column, pixel += 9) {
            const std::uint8_t character = text.CharAt(column, row);
            const std::uint8_t attribute = text.AttributeAt(column, row);
            // Attribute 1Eh gives foreground 14 on background 1.
            const std::uint32_t fg = colour[attribute & 0x0F];
            // Bit 7 is the blink bit of the default attribute mode, not a colour.
            const std::uint32_t bg = colour[(attribute >> 4) & 0x07];
            // The cursor hides the glyph on its lines and fills the ninth column too.
            if (cursorLine && column == text.CursorColumn()) {
                std::fill(pixel, pixel + 9, fg);
                continue;
            }
            const unsigned bits = kCharacterGenerator[character * kFontHeight + line];
            // Bit 7 is the leftmost pixel.
            for (int x = 0; x < 8; ++x) pixel[x] = (bits >> (7 - x)) & 1u ? fg : bg;
            pixel[8] = RepeatsEighthColumn(character) && (bits & 1u) ? fg : bg;
        }
    }
}

}  // namespace machine
