#include "game/play_record.h"

#include "game/timing.h"
#include "machine/machine.h"

namespace game {

PlayRecord playRecord;

namespace {

std::vector<JudgedNote::Solve> solvesInHand;

// Game time as TickCount would give it now, without the cost of reading the
// counter, which would move the game's own time on.
std::int32_t GameTicksNow() {
    const std::uint32_t reading = machine::pc().TickCount();
    const std::int32_t days = reading < previousTickReading ? midnightTicks + kTicksPerDay : midnightTicks;
    return static_cast<std::int32_t>(reading) + days - startTicks;
}

}  // namespace

void NoteDeal() {
    playRecord = PlayRecord{Board, targets, {}, {}};
    solvesInHand.clear();
}

void NotePress(std::int16_t column, std::int16_t row) { playRecord.presses.push_back({column, row, GameTicksNow()}); }

void NoteSolve(std::uint8_t target, char sign) { solvesInHand.push_back({target, sign, lastSolveTicks}); }

void NoteJudged(bool line) {
    JudgedNote note;
    for (int i = 0; i < 3; ++i) {
        const Pick& p = Selection.picks[static_cast<std::size_t>(i + 1)];
        note.picks[static_cast<std::size_t>(i)] = p;
        note.digits[static_cast<std::size_t>(i)] = Board[p.column][p.row];
    }
    note.line = line;
    note.solves = std::move(solvesInHand);
    solvesInHand.clear();
    playRecord.judged.push_back(std::move(note));
}

}  // namespace game
