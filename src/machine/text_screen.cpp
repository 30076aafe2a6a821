/*
 * Writes bytes at a cursor into a grid of cells and counts the changes. Put reaches cells through
 * Set, which counts one row, whereas a scroll in LineFeed and Clear affect the whole grid and
 * raise the counter that all rows share.
 */
#include "machine/text_screen.h"

#include <algorithm>

namespace machine {

void TextScreen::Clear() {
    for (auto& row : cells_) row.fill(Cell{});
    column_ = row_ = 0;
    ++allRowsVersion_;
    ++version_;
}

void TextScreen::SetCursor(int column, int row) {
    column_ = std::clamp(column, 0, kColumns - 1);
    row_ = std::clamp(row, 0, kRows - 1);
}

void TextScreen::Set(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    Cell& cell = cells_[row][column];
    if (cell.character == character && cell.attribute == attribute) return;
    cell = {character, attribute};
    ++rowVersion_[row];
    ++version_;
}

void TextScreen::LineFeed() {
    if (row_ < kRows - 1) {
        ++row_;
        return;
    }
    // Copying forward suits the overlap, since each destination row lies before its source.
    std::copy(cells_.begin() + 1, cells_.end(), cells_.begin());
    cells_[kRows - 1].fill(Cell{});
    ++allRowsVersion_;
    ++version_;
}

void TextScreen::Put(std::uint8_t byte) {
    switch (byte) {
    case '\r': column_ = 0; return;
    case '\n': LineFeed(); return;
    case '\b':
        if (column_ > 0) --column_;
        return;
    case 7: return;
    default:
        Set(column_, row_, byte, kNormalAttribute);
        // Wrapping is immediate: a glyph at column 79 of row 24 scrolls at once.
        if (++column_ == kColumns) {
            column_ = 0;
            LineFeed();
        }
    }
}

std::string TextScreen::Row(int row) const {
    std::string text;
    for (const Cell& cell : cells_[row]) text += static_cast<char>(cell.character);
    // On an all-blank row npos + 1 wraps to 0 and everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace machine
