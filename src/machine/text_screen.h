// The 80 x 25 character screen of the text modes, with the BIOS cursor: a
// character and an attribute per cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace machine {

class TextScreen {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    // Light grey on black: what the BIOS teletype writes and a mode set clears to.
    static constexpr std::uint8_t kNormalAttribute = 0x07;

    TextScreen() { Clear(); }

    void Clear();
    // Teletype output: CR, LF, BS and BEL act, everything else is a glyph;
    // the line wraps at the right edge and the screen scrolls at the bottom.
    void Put(std::uint8_t byte);
    // One cell written directly, as into video memory; the cursor stays.
    void Set(int column, int row, std::uint8_t character, std::uint8_t attribute);

    [[nodiscard]] std::uint8_t CharAt(int column, int row) const { return cells_[row][column].character; }
    [[nodiscard]] std::uint8_t AttributeAt(int column, int row) const { return cells_[row][column].attribute; }
    [[nodiscard]] int CursorColumn() const { return column_; }
    [[nodiscard]] int CursorRow() const { return row_; }
    void SetCursor(int column, int row);

    // Changes whenever a cell of the row does.
    [[nodiscard]] std::uint64_t RowVersion(int row) const { return rowVersion_[row] + allRowsVersion_; }
    // Changes whenever any cell does.
    [[nodiscard]] std::uint64_t Version() const { return version_; }

    // Row `row` (0-based) as CP437 bytes with trailing blanks removed.
    [[nodiscard]] std::string Row(int row) const;

private:
    struct Cell {
        std::uint8_t character = ' ';
        std::uint8_t attribute = kNormalAttribute;
    };

    void LineFeed();

    std::array<std::array<Cell, kColumns>, kRows> cells_{};
    int column_ = 0;
    int row_ = 0;
    std::array<std::uint64_t, kRows> rowVersion_{};
    std::uint64_t allRowsVersion_ = 0;
    std::uint64_t version_ = 0;
};

}  // namespace machine
