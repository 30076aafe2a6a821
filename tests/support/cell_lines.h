// The board as a player sees it: where its cells are drawn, the lines of
// three cells a move can take, and which targets a line hits.
#pragma once

#include <array>
#include <vector>

#include "game/board.h"

namespace testing_support {

struct Cell {
    int column, row;
    bool operator==(const Cell&) const = default;
};
using CellLine = std::array<Cell, 3>;

// The top left corner of a cell's tile; a click aims at its middle.
inline int CellX(int column) { return (column - 1) * 53 + 10; }
inline int CellY(int row) { return (row - 1) * 70 + 10; }
inline int CellMiddleX(int column) { return CellX(column) + 22; }
inline int CellMiddleY(int row) { return CellY(row) + 30; }

// Every three cells in line, middle second, column by column and row by row;
// with `bothWays` each also taken from its other end, straight after.
inline std::vector<CellLine> LinesOfThree(bool bothWays) {
    std::vector<CellLine> lines;
    const int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int c = 1; c <= game::kColumns; ++c) {
        for (int r = 1; r <= game::kRows; ++r) {
            for (const auto& d : directions) {
                const int c3 = c + 2 * d[0], r3 = r + 2 * d[1];
                if (c3 < 1 || c3 > game::kColumns || r3 < 1 || r3 > game::kRows) continue;
                const CellLine forward{Cell{c, r}, Cell{c + d[0], r + d[1]}, Cell{c3, r3}};
                lines.push_back(forward);
                if (bothWays) lines.push_back({forward[2], forward[1], forward[0]});
            }
        }
    }
    return lines;
}

// The targets (their indices) a line hits now: first x second plus or minus third.
inline std::vector<int> TargetsHit(const CellLine& cells) {
    std::vector<int> hits;
    const int a = game::Board[cells[0].column][cells[0].row];
    const int b = game::Board[cells[1].column][cells[1].row];
    const int c = game::Board[cells[2].column][cells[2].row];
    for (int k = 1; k <= game::kTargets; ++k) {
        if (game::targets[k] == a * b + c || game::targets[k] == a * b - c) hits.push_back(k);
    }
    return hits;
}

}  // namespace testing_support
