/*
 * Paints the play screen from the board, the targets and the marks in solved. DrawGameScreen lays
 * out tiles, rules and captions and calls DrawTargets, which ends with DrawNumberChart, so after a
 * solve DrawTargets alone brings both up to date. The screen is not wiped here and every cell is
 * drawn plain, so a selection kept over a redraw must be painted again by the caller.
 */
#include "game/game_screen.h"

#include <string>

#include "display/fonts.h"
#include "display/messages.h"
#include "display/vga_driver.h"
#include "game/board.h"
#include "images/image_drawing.h"

namespace game {
namespace {

// Cells are 53 apart across and 70 down, starting at 10: column 7 is at 328, row 6 at 360. The
// press handling and the repainting of picks repeat these steps, so they must change together.
std::int16_t CellX(int column) { return static_cast<std::int16_t>((column - 1) * 53 + 10); }
std::int16_t CellY(int row) { return static_cast<std::int16_t>((row - 1) * 70 + 10); }

bool IsTarget(int n) {
    for (int k = 1; k <= kTargets; ++k) {
        if (targets[k] == n) return true;
    }
    return false;
}

}  // namespace

void DrawGameScreen() {
    using display::language;
    for (int column = 1; column <= kColumns; ++column) {
        for (int row = 1; row <= kRows; ++row) {
            images::DrawDigitTile(Board[column][row], CellX(column), CellY(row), images::TilePlain);
        }
    }

    display::HLine(1, 639, 1, 3);
    display::HLine(1, 639, 479, 3);
    display::VLine(1, 479, 1, 3);
    display::VLine(1, 479, 639, 3);
    display::VLine(1, 430, 490, 3);
    display::HLine(1, 639, 430, 3);
    display::VLine(1, 430, 385, 3);
    display::HLine(385, 639, 75, 3);
    display::HLine(490, 639, 250, 3);

    display::DrawSmallText(100, 470, 6, display::TextCredit[language]);
    display::DrawLargeText(475, 8, 10, display::TextElapsed[language]);
    display::DrawLargeText(495, 52, 5, display::TextTimeLabel[language]);
    display::DrawLargeText(475, 260, 7, display::TextAverageLabel[language]);
    display::DrawLargeText(475, 300, 10, display::TextTimeLetter1[language]);
    display::DrawLargeText(475, 320, 9, display::TextTimeLetter2[language]);
    display::DrawLargeText(475, 340, 13, display::TextTimeLetter3[language]);
    display::DrawLargeText(475, 360, 14, display::TextTimeLetter4[language]);
    display::DrawSmallText(543, 285, 5, display::TextFaster[language]);
    display::DrawSmallText(500, 420, 5, display::TextSlower[language]);

    DrawTargets();

    images::DrawImage(images::copyd, 392, 5);
    images::DrawImage(images::auto42d, 540, 290);
    images::DrawImage(images::slug4d, 540, 380);
}

void DrawTargets() {
    for (int k = 1; k <= kTargets; ++k) {
        const auto y = static_cast<std::int16_t>(70 * k + 10);
        // Targets always take two tiles: 47 shows 4 and 7, while 7 shows 0 and 7.
        images::DrawDigitTile(static_cast<std::uint8_t>(targets[k] / 10), 395, y, images::TileTarget);
        images::DrawDigitTile(static_cast<std::uint8_t>(targets[k] % 10), 432, y, images::TileTarget);
    }
    DrawNumberChart();
}

void DrawNumberChart() {
    for (int n = 1; n <= kNumbers; ++n) {
        std::uint16_t colour = 8;
        // Current targets are marked in solved too, so IsTarget is needed to tell them from
        // numbers that are used up or out of reach. Numbers still free keep colour 8.
        if (solved[n] == 1) colour = IsTarget(n) ? 14 : 3;
        // Five numbers to a line: 7 has column offset 1 and line offset 1, so it goes to 515, 95;
        // 60 ends the chart at 599, 235.
        display::DrawDoubleText(static_cast<std::int16_t>(487 + 28 * ((n - 1) % 5)),
                                static_cast<std::int16_t>(81 + 14 * ((n - 1) / 5)), colour, std::to_string(n));
    }
}

}  // namespace game
