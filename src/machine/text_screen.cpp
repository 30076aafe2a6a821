#include "machine/text_screen.h"

#include <algorithm>

namespace machine {

void TextScreen::Clear() {
    for (auto& row : cells_) row.fill(' ');
    column_ = row_ = 0;
}

void TextScreen::SetCursor(int column, int row) {
    column_ = std::clamp(column, 0, kColumns - 1);
    row_ = std::clamp(row, 0, kRows - 1);
}

void TextScreen::LineFeed() {
    if (row_ < kRows - 1) {
        ++row_;
        return;
    }
    std::copy(cells_.begin() + 1, cells_.end(), cells_.begin());
    cells_[kRows - 1].fill(' ');
}

void TextScreen::Put(std::uint8_t byte) {
    switch (byte) {
    case '\r':
        column_ = 0;
        return;
    case '\n':
        LineFeed();
        return;
    case '\b':
        if (column_ > 0) --column_;
        return;
    case 7:
        return;
    default:
        cells_[row_][column_] = byte;
        if (++column_ == kColumns) {
            column_ = 0;
            LineFeed();
        }
    }
}

std::string TextScreen::Row(int row) const {
    std::string text(cells_[row].begin(), cells_[row].end());
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace machine
