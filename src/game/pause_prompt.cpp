#include "game/pause_prompt.h"

#include "display/fonts.h"
#include "display/messages.h"
#include "display/pointer.h"
#include "display/vga_driver.h"
#include "game/board.h"
#include "game/game_screen.h"
#include "game/play_loop.h"
#include "game/timing.h"
#include "images/image_drawing.h"

namespace game {

std::int32_t pauseStartTicks = 0;

namespace {

// The redrawn board shows every cell plain; the selection kept over the pause
// is shown again. The pointer is not on the fresh screen, so its box is saved
// anew to make the next hide restore what is there now.
void RedrawPicks() {
    for (int i = 1; i <= Selection.count; ++i) {
        const Pick& p = Selection.picks[i];
        images::DrawDigitTile(Board[p.column][p.row], static_cast<std::int16_t>((p.column - 1) * 53 + 10),
                              static_cast<std::int16_t>((p.row - 1) * 70 + 10), images::TilePicked);
    }
    display::PointerSave(display::pointerX, display::pointerY);
}

}  // namespace

void PauseMenu() {
    pauseStartTicks = TickCount();
    display::WipeScreen();
    for (int v = 5; v <= 15; ++v) {
        display::DrawLargeText(200, static_cast<std::int16_t>((v - 5) * 40 + 10), static_cast<std::uint16_t>(v),
                               display::TextContinue[display::language]);
    }
    const char answer = ReadYesNo();
    display::WipeScreen();
    if (answer == 'N') {
        gameOver = true;
        return;
    }
    DrawGameScreen();
    DrawStatusLine();
    images::DrawImage(images::exit, 560, 434);
    RedrawPicks();
    startTicks += TickCount() - pauseStartTicks;
}

}  // namespace game
