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
#include "input/mouse_keyboard.h"
#include "machine/machine.h"

namespace game {

// Starts as if a press were already handled: the click that ends the start
// prompt must never pick a cell, in the first game as in every later one.
std::uint8_t buttonHeld = 1;
bool gameOver = false;
int gamesEnded = 0;
bool foldRestingPasses = true;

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

void FollowMouse() {
    using display::mouseNowX, display::mouseNowY, display::pointerX, display::pointerY;
    mouseNowX = input::MouseX();
    mouseNowY = input::MouseY();
    if (pointerX != mouseNowX || pointerY != mouseNowY) {
        display::PointerHide(pointerX, pointerY);
        display::PointerShow(mouseNowX, mouseNowY);
        pointerX = mouseNowX;
        pointerY = mouseNowY;
    }
}

// A pass of the play loop that finds the left button up and the mouse where
// the pointer is changes nothing but the counter, and costs three calls of the
// mouse driver. The mouse changes only when the host is called, so while the
// driver holds such a state, the passes up to the clock's next redraw that end
// before anything is due come out alike: they are done as one step.
void RestingPasses(std::uint8_t& counter) {
    auto& pc = machine::pc();
    const machine::Mouse& mouse = pc.Rodent();
    const auto at = [](int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); };
    if ((mouse.Buttons() & 1) != 0 || at(mouse.X()) != display::pointerX || at(mouse.Y()) != display::pointerY) return;
    const machine::Nanoseconds pass = 3 * pc.Costs().mouseDriverCall;
    if (pass <= 0) return;
    const machine::Nanoseconds passes = std::min<machine::Nanoseconds>(100 - counter, pc.QuietTime() / pass);
    if (passes <= 0) return;
    counter = static_cast<std::uint8_t>(counter + passes);
    pc.Spend(passes * pass);
}

// Where a pass that redraws the clock starts from: the records the passes up
// to the next redraw read, and what the machine holds for them.
struct ClockPass {
    machine::Nanoseconds at = -1;
    std::uint64_t hostCalls = 0, version = 0;
    std::array<std::int64_t, 19> records{};

    static ClockPass Now() {
        auto& pc = machine::pc();
        const machine::Vga& card = pc.Card();
        const machine::Mouse& mouse = pc.Rodent();
        return {pc.Now(),
                pc.HostCalls(),
                card.Version(),
                {card.GraphicsRegister(1), card.GraphicsRegister(4), pc.TickCount(), mouse.Buttons(), mouse.X(),
                 mouse.Y(), display::pointerX, display::pointerY, display::mouseNowX, display::mouseNowY, buttonHeld,
                 solvedCount, lastSolveTicks, averageTicks, startTicks, previousTickReading, midnightTicks,
                 static_cast<std::int64_t>(elapsedWidth), Selection.count}};
    }
};

// With no host call since the clock's last redraw, the program at the same
// records with the same picture does the same again: passes from one redraw
// to the next that find everything as the last ones did, within the same tick
// of the timer, come out alike, and those that end before anything is due are
// done as one step.
void RepeatedClockPasses(ClockPass& last) {
    auto& pc = machine::pc();
    ClockPass now = ClockPass::Now();
    const machine::Nanoseconds cycle = now.at - last.at;
    if (last.at >= 0 && cycle > 0 && now.hostCalls == last.hostCalls && now.version == last.version &&
        now.records == last.records && !gameOver) {
        const machine::Nanoseconds cycles = std::min(pc.QuietTime(), pc.NextTickAfter(now.at) - now.at) / cycle;
        if (cycles > 0) {
            pc.Spend(cycles * cycle);
            now.at = pc.Now();
        }
    }
    last = now;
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
        ClockPass clock;

        while (!gameOver) {
            ++counter;
            if (counter > 100) {
                counter = 0;
                if (foldRestingPasses) RepeatedClockPasses(clock);
                ShowElapsed();
            }
            if (input::MouseLeft()) {
                if (buttonHeld == 0) {
                    buttonHeld = 1;
                    HandlePress();
                }
            } else {
                buttonHeld = 0;
                FollowMouse();
                if (foldRestingPasses) RestingPasses(counter);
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
