/*
 * Deals a board and works out which of the numbers 1 to 60 it can yield. NewBoard fills the
 * digits, draws the targets and empties the selection, then has FindFormableNumbers try the lines
 * of the finished board. Targets and numbers out of reach share the marks in solved, so a later
 * draw has one array to ask.
 */
#include "game/board.h"

#include "runtime/random.h"

namespace game {

CellGrid Board{};
CellGrid picked{};
std::array<std::uint8_t, kTargets + 1> targets{};
NumberFlags solved{};
NumberFlags formable{};
SelectionRecord Selection{};

namespace {

void MarkFormable(std::int16_t value) {
    // Results run from 1 * 1 - 9 = -8 to 9 * 9 + 9 = 90, so the range test keeps the index inside
    // the array.
    if (value > 0 && value <= kNumbers) formable[value] = 1;
}

// Both reading directions of a line, the middle digit always the second factor.
void MarkLine(int pc, int pr, int qc, int qr, int rc, int rr) {
    const std::int16_t p = Board[pc][pr];
    const std::int16_t q = Board[qc][qr];
    const std::int16_t s = Board[rc][rr];
    // Digits 7, 8, 3 mark 59 and 53 read forwards, 31 and 17 read backwards.
    MarkFormable(static_cast<std::int16_t>(p * q + s));
    MarkFormable(static_cast<std::int16_t>(p * q - s));
    MarkFormable(static_cast<std::int16_t>(s * q + p));
    MarkFormable(static_cast<std::int16_t>(s * q - p));
}

}  // namespace

void NewBoard() {
    std::array<std::uint8_t, 10> digitUses{};
    for (int column = 1; column <= kColumns; ++column) {
        for (int row = 1; row <= kRows; ++row) {
            std::uint8_t d = 0;
            do {
                d = static_cast<std::uint8_t>(runtime::Random(9) + 1);
            } while (digitUses[d] == 5);
            Board[column][row] = d;
            picked[column][row] = 0;
            ++digitUses[d];
        }
    }

    for (int n = 1; n <= kNumbers; ++n) {
        solved[n] = 0;
        formable[n] = 0;
    }

    for (int k = 1; k <= kTargets; ++k) {
        std::uint8_t v = 0;
        do {
            v = static_cast<std::uint8_t>(runtime::Random(60) + 1);
        } while (solved[v] == 1);
        solved[v] = 1;
        targets[k] = v;
    }

    Selection.count = 0;

    FindFormableNumbers();
}

void FindFormableNumbers() {
    // One anchor range serves all four kinds of line, so horizontal lines in
    // rows 5 and 6 and vertical lines in columns 6 and 7 are never examined.
    for (int c = 1; c <= 5; ++c) {
        for (int r = 1; r <= 4; ++r) {
            MarkLine(c, r, c + 1, r, c + 2, r);
            MarkLine(c, r, c, r + 1, c, r + 2);
            MarkLine(c, r, c + 1, r + 1, c + 2, r + 2);
            MarkLine(c + 2, r, c + 1, r + 1, c, r + 2);
        }
    }

    for (int n = 1; n <= kNumbers; ++n) {
        if (formable[n] == 0) solved[n] = 1;
    }
}

}  // namespace game
