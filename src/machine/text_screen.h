// The 80 x 25 character screen of the text modes, with the BIOS cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace machine {

class TextScreen {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    TextScreen() { Clear(); }

    void Clear();
    // Teletype output: CR, LF, BS and BEL act, everything else is a glyph;
    // the line wraps at the right edge and the screen scrolls at the bottom.
    void Put(std::uint8_t byte);

    [[nodiscard]] std::uint8_t CharAt(int column, int row) const { return cells_[row][column]; }
    [[nodiscard]] int CursorColumn() const { return column_; }
    [[nodiscard]] int CursorRow() const { return row_; }
    void SetCursor(int column, int row);

    // Row `row` (0-based) as CP437 bytes with trailing blanks removed.
    [[nodiscard]] std::string Row(int row) const;

private:
    void LineFeed();

    std::array<std::array<std::uint8_t, kColumns>, kRows> cells_{};
    int column_ = 0;
    int row_ = 0;
};

}  // namespace machine
