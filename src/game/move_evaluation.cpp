#include "game/move_evaluation.h"

#include "display/pointer.h"
#include "display/vga_driver.h"
#include "game/board.h"
#include "game/game_screen.h"
#include "game/play_loop.h"
#include "game/play_record.h"
#include "game/timing.h"
#include "images/image_drawing.h"
#include "machine/machine.h"
#include "runtime/random.h"
#include "scores/end_of_game.h"

namespace game {
namespace {

// Three values in line: all equal, or each one more, or each one less.
bool InLine(int a, int b, int c) {
    // Applied to columns and rows separately. Columns 3, 4, 5 with rows 4, 3, 2 pass as a
    // diagonal; columns 3, 5, 4 fail, so the middle cell must be picked second.
    return (a == b + 1 && b == c + 1) || (a == b - 1 && b == c - 1) || (a == b && b == c);
}

int FreeNumbers() {
    int free = 0;
    for (int n = 1; n <= kNumbers; ++n) {
        if (solved[n] == 0) ++free;
    }
    return free;
}

}  // namespace

void CheckSelection() {
    const Pick& p1 = Selection.picks[1];
    const Pick& p2 = Selection.picks[2];
    const Pick& p3 = Selection.picks[3];
    const bool columnsInLine = InLine(p1.column, p2.column, p3.column);
    const bool rowsInLine = InLine(p1.row, p2.row, p3.row);

    if (columnsInLine && rowsInLine) {
        const std::int16_t d1 = Board[p1.column][p1.row];
        const std::int16_t d2 = Board[p2.column][p2.row];
        const std::int16_t d3 = Board[p3.column][p3.row];
        const auto sum = static_cast<std::int16_t>(d1 * d2 + d3);
        const auto difference = static_cast<std::int16_t>(d1 * d2 - d3);
        for (int k = 1; k <= kTargets; ++k) {
            if (targets[k] != sum && targets[k] != difference) continue;
            auto& pc = machine::pc();
            pc.Sound(500);
            pc.Delay(100);
            pc.NoSound();
            ++solvedCount;
            UpdateAverage();
            NoteSolve(targets[k], targets[k] == sum ? '+' : '-');
            if (FreeNumbers() == 0) {
                display::WipeScreen();
                scores::EnterHighscore();
                display::WipeScreen();
                break;
            }
            std::uint8_t v = 0;
            do {
                v = static_cast<std::uint8_t>(runtime::Random(60) + 1);
            } while (solved[v] != 0);
            targets[k] = v;
            solved[v] = 1;
            DrawTargets();
        }
    }
    NoteJudged(columnsInLine && rowsInLine);

    if (gameOver) return;

    Selection.count = 0;
    display::PointerHide(display::pointerX, display::pointerY);
    for (int i = 1; i <= 3; ++i) {
        const Pick& p = Selection.picks[i];
        images::DrawDigitTile(Board[p.column][p.row], static_cast<std::int16_t>((p.column - 1) * 53 + 10),
                              static_cast<std::int16_t>((p.row - 1) * 70 + 10), images::TilePlain);
    }
    display::PointerShow(display::mouseNowX, display::mouseNowY);
    for (int column = 1; column <= kColumns; ++column) {
        for (int row = 1; row <= kRows; ++row) picked[column][row] = 0;
    }
}

}  // namespace game
