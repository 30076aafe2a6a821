// The records of one game: the dealt board, the targets, the used numbers and
// the current selection. Everything is counted from 1; index 0 is unused.
#pragma once

#include <array>
#include <cstdint>

namespace game {

constexpr int kColumns = 7;
constexpr int kRows = 6;
constexpr int kTargets = 5;
constexpr int kNumbers = 60;

using CellGrid = std::array<std::array<std::uint8_t, kRows + 1>, kColumns + 1>;  // [column 1..7][row 1..6]
using NumberFlags = std::array<std::uint8_t, kNumbers + 1>;                      // [number 1..60]

struct Pick {
    std::uint8_t column = 0;
    std::uint8_t row = 0;
};

struct SelectionRecord {
    std::uint8_t count = 0;
    std::array<Pick, 4> picks{};  // [1..count] in pick order
};

extern CellGrid Board;   // digits 1..9, unchanged for the whole game
extern CellGrid picked;  // 1: the cell is in the selection
extern std::array<std::uint8_t, kTargets + 1> targets;
extern NumberFlags solved;    // 1: a target, solved, or not formable on this board
extern NumberFlags formable;  // 1: some examined line of the board yields the number
extern SelectionRecord Selection;

void NewBoard();
// The last steps of a deal: marks what the board's examined lines yield, and
// every number they do not yield as used.
void FindFormableNumbers();

}  // namespace game
