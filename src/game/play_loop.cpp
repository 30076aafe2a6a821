#include "game/play_loop.h"

#include <algorithm>
#include <array>
#include <string>

#include "display/fonts.h"
#include "display/messages.h"
#include "display/pointer.h"
#include "display/vga_driver.h"
#include "game/board.h"
#include "game/game_screen.h"
#include "game/move_evaluation.h"
#include "game/pause_prompt.h"
#include "game/play_record.h"
#include "game/timing.h"
#include "images/image_drawing.h"
#include "input/follow_mouse.h"
#include "input/mouse_keyboard.h"
#include "machine/machine.h"

namespace game {

// Starts as if a press were already handled: the click that ends the start
// prompt must never pick a cell, in the first game as in every later one.
std::uint8_t buttonHeld = 1;
bool gameOver = false;
int gamesEnded = 0;

namespace {

std::int16_t CellX(int column) { return static_cast<std::int16_t>((column - 1) * 53 + 10); }
std::int16_t CellY(int row) { return static_cast<std::int16_t>((row - 1) * 70 + 10); }

void RedrawCell(int column, int row, std::uint8_t style) {
    display::PointerHide(display::pointerX, display::pointerY);
    images::DrawDigitTile(Board[column][row], CellX(column), CellY(row), style);
    display::PointerSave(display::pointerX, display::pointerY);
    display::PointerShow(display::pointerX, display::pointerY);
}

// Takes the cell out and closes the gap, so that the stored picks stay
// exactly the picked cells in pick order.
void RemovePick(int column, int row) {
    int i = 1;
    while (i <= Selection.count && (Selection.picks[i].column != column || Selection.picks[i].row != row)) ++i;
    if (i > Selection.count) return;
    for (; i < Selection.count; ++i) Selection.picks[i] = Selection.picks[i + 1];
    --Selection.count;
}

void HandlePress() {
    const auto column = static_cast<std::int16_t>((input::MouseX() - 5) / 53 + 1);
    const auto row = static_cast<std::int16_t>((input::MouseY() - 5) / 70 + 1);
    NotePress(column, row);
    if (column >= 1 && column <= kColumns && row >= 1 && row <= kRows) {
        if (picked[column][row] == 1) {
            picked[column][row] = 0;
            RemovePick(column, row);
            RedrawCell(column, row, images::TilePlain);
        } else {
            picked[column][row] = 1;
            RedrawCell(column, row, images::TilePicked);
            ++Selection.count;
            Selection.picks[Selection.count] = Pick{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
            if (Selection.count == 3) CheckSelection();
        }
    }
    if (gameOver) return;
    const std::int16_t x = input::MouseX();
    const std::int16_t y = input::MouseY();
    if (x > 560 && x < 620 && y > 434 && y < 474) PauseMenu();
}

// What the play loop's passes read and write of the program, but for the
// counter: a pass that finds these, the machine and the card as the one before
// it did, with no host call between, does the same again (machine::Rounds).
// One left out here lets a pass that changed it count as alike.
std::array<std::int64_t, 14> LoopRecords() {
    return {display::pointerX,  display::pointerY,
            display::mouseNowX, display::mouseNowY,
            buttonHeld,         gameOver,
            Selection.count,    solvedCount,
            lastSolveTicks,     averageTicks,
            startTicks,         previousTickReading,
            midnightTicks,      static_cast<std::int64_t>(elapsedWidth)};
}

}  // namespace

void DrawStatusLine() {
    std::string status(display::TextStatus[display::language]);
    if (status.size() < 27) status.append(27 - status.size(), ' ');
    display::DrawLargeText(10, 445, 3, status);
}

char ReadYesNo() {
    auto& console = machine::pc().TextConsole();
    for (;;) {
        std::uint8_t key = console.ReadKey();
        // A key without a character comes as 0 and then its scan code, which is no answer.
        if (key == 0) {
            console.ReadKey();
            continue;
        }
        if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
        if (key == 'J' || key == 'N' || key == 'Y' || key == 'Z') return static_cast<char>(key);
    }
}

void PlayGame() {
    std::uint8_t counter = 17;  // the first prompt colour is then 5
    buttonHeld = 1;             // whatever an earlier run left; games after the first keep it
    for (;;) {
        NewBoard();
        NoteDeal();
        DrawGameScreen();

        display::mouseNowX = display::mouseNowY = display::pointerX = display::pointerY = 1;
        display::PointerSave(1, 1);

        machine::Rounds rounds(13);  // the prompt comes round to its colour (5 to 17) every 13 passes
        do {
            const std::array<std::int64_t, 2> records{counter, display::language};
            rounds.PassStart(machine::pc(), records);
            if (counter > 16) counter = 4;
            ++counter;
            display::DrawLargeText(10, 445, counter, display::TextPressLeft[display::language]);
        } while (!input::MouseLeft());

        DrawStatusLine();
        images::DrawImage(images::exit, 560, 434);
        StartClock();
        // Passes between two redraws of the clock that find all as the one
        // before are alike; so are the rounds from one redraw to the next
        // within a tick of the timer, which the redraw reads.
        machine::Rounds passes(1, {.draws = false});
        machine::Rounds redraws(1, {.draws = false, .readsTimer = true});

        while (!gameOver) {
            counter =
                static_cast<std::uint8_t>(counter + passes.PassStart(machine::pc(), LoopRecords(), 100 - counter));
            ++counter;
            if (counter > 100) {
                counter = 0;
                passes.Restart();  // this pass, with its redraw, is not the others' round
                redraws.PassStart(machine::pc(), LoopRecords());
                ShowElapsed();
            }
            if (input::MouseLeft()) {
                if (buttonHeld == 0) {
                    buttonHeld = 1;
                    HandlePress();
                }
            } else {
                buttonHeld = 0;
                input::FollowMouse();
            }
        }

        ++gamesEnded;
        gameOver = false;
        for (int v = 5; v <= 15; ++v) {
            display::DrawLargeText(150, static_cast<std::int16_t>((v - 5) * 40 + 10), static_cast<std::uint16_t>(v),
                                   display::TextOnceAgain[display::language]);
        }
        const char answer = ReadYesNo();
        display::WipeScreen();
        if (answer == 'N') return;
    }
}

}  // namespace game
