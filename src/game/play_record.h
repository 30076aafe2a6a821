// What decided each game, as the game saw it happen: the deal, every press the
// play loop handled and every selection judged. The game only notes these at
// the places they happen and never reads them; a recorder of runs does.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/board.h"

namespace game {

struct PressNote {
    std::int16_t column = 0;  // as the hit test found it: off the board too
    std::int16_t row = 0;
    std::int32_t ticks = 0;  // game time, as the game's clock counts it
};

struct JudgedNote {
    std::array<Pick, 3> picks{};  // in pick order
    std::array<std::uint8_t, 3> digits{};
    bool line = false;  // the three cells are a line in line order
    // Each target the selection solved, with its sign and the game time of its solve.
    struct Solve {
        std::uint8_t target = 0;
        char sign = '+';
        std::int32_t ticks = 0;
    };
    std::vector<Solve> solves;
};

struct PlayRecord {
    CellGrid board{};
    std::array<std::uint8_t, kTargets + 1> firstTargets{};
    std::vector<PressNote> presses;
    std::vector<JudgedNote> judged;
};

// Of the game in hand, or of the one just ended until the next deal.
extern PlayRecord playRecord;

void NoteDeal();
void NotePress(std::int16_t column, std::int16_t row);
// A target of the selection in hand just solved, after its time was taken.
void NoteSolve(std::uint8_t target, char sign);
// The selection in hand judged, with its solves noted before.
void NoteJudged(bool line);

}  // namespace game
