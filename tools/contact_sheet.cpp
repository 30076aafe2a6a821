// Renders every picture, every digit tile in its three styles, both fonts,
// the play screen of a dealt board and a mock-up of the title screen on a headless machine, and writes
// them as PNG exactly as the game's palette shows them. Run it where the
// .ico files are:
//
//   contact_sheet [OUTDIR]
//
// writes OUTDIR/contact_sheet.png, play_screen.png and mock_title.png.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "display/fonts.h"
#include "display/vga_driver.h"
#include "game/board.h"
#include "game/game_screen.h"
#include "host/png_writer.h"
#include "images/image_drawing.h"
#include "images/image_loader.h"
#include "machine/machine.h"
#include "runtime/random.h"

namespace {

using display::DrawDoubleText;
using display::DrawLargeText;
using display::DrawSmallText;
using images::DrawDigitTile;
using images::DrawImage;

// Draws three test screens one after another on the same machine and saves each before the next
// one clears it. main first makes the machine current, loads the images, sets the graphics mode
// and then the palette; the drawing functions take no machine argument and rely on that setup.
// PlayScreen goes through the game's own board and screen code, while the other two place their
// items by hand. Fixed seeds feed the random parts, so runs can be compared. S and B only narrow
// computed ints for the drawing calls.
std::int16_t S(int v) { return static_cast<std::int16_t>(v); }
std::uint8_t B(int v) { return static_cast<std::uint8_t>(v); }

void Clear() {
    for (int y = 0; y < 480; ++y) display::HLine(0, 639, S(y), 0);
}

void ContactSheet() {
    Clear();
    const char* styles[] = {"PLAIN", "TARGET", "PICKED"};
    for (int style = 1; style <= 3; ++style) {
        // Rows start at y 8, 74 and 140. Tiles are 43 wide and step by 46, so the tenth ends at x
        // 464, just short of the label at 470.
        const int y = 8 + (style - 1) * 66;
        for (int k = 0; k <= 9; ++k) DrawDigitTile(B(k), S(8 + k * 46), S(y), B(style));
        DrawSmallText(S(470), S(y + 28), 3, styles[style - 1]);
    }
    // A picked tile between plain ones, as on the board.
    DrawDigitTile(4, 520, 8, images::TilePlain);
    // The steps of 53 across and 70 down are the ones PlayScreen uses for board cells.
    DrawDigitTile(5, 573, 8, images::TilePicked);
    DrawDigitTile(6, 520, 78, images::TilePicked);
    DrawDigitTile(7, 573, 78, images::TilePlain);
    // Target pairs overlap by six columns, as in the target column.
    DrawDigitTile(0, 520, 146, images::TileTarget);
    // 557 is 520 + 43 - 6. The right tile has to be drawn second to cover the left one's last six
    // columns.
    DrawDigitTile(7, 557, 146, images::TileTarget);

    DrawImage(images::copyd, 8, 214);
    DrawImage(images::slug4d, 110, 214);
    DrawImage(images::auto42d, 190, 214);
    const images::Image* buttons[] = {&images::startd,  &images::dflag2, &images::gbflag4,
                                      &images::newList, &images::mouse5, &images::exit};
    for (int k = 0; k < 6; ++k) DrawImage(*buttons[k], S(8 + k * 68), 284);

    DrawLargeText(-12, 334, 3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    DrawLargeText(-12, 356, 10, "ZIFRON QUORVANDO");
    DrawSmallText(2, 384, 4, "ABCDEFGHIJKLMNOPQRSTUVWXYZ !.0123456789");
    DrawDoubleText(-4, 396, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ !.0123456789");
    DrawDoubleText(-4, 412, 14, "THE QUICK BROWN FOX 0123456789");
}

// The real play screen of a dealt board, with two cells picked.
void PlayScreen() {
    Clear();
    // Has to come before NewBoard, so that the deal starts from the fixed seed.
    runtime::Randomize(7);
    game::NewBoard();
    game::DrawGameScreen();
    for (const auto& [c, r] : {std::pair{3, 2}, std::pair{4, 3}}) {
        // Board is indexed column first, and cells count from 1: column 3, row 2 lands at x 2 * 53
        // + 10 = 116, y 1 * 70 + 10 = 80. The tile is painted over the one already there; Board
        // itself doesn't change.
        DrawDigitTile(game::Board[c][r], S((c - 1) * 53 + 10), S((r - 1) * 70 + 10), images::TilePicked);
    }
    DrawLargeText(10, 445, 3, "PRESS LEFT BUTTON");
    DrawImage(images::exit, 560, 434);
}

void MockTitle() {
    Clear();
    // Text colours, dot positions and dot colours all draw on this one sequence, so an added or
    // moved call changes everything random after it.
    std::mt19937 random(11);
    for (int i = 1; i <= 9; ++i) {
        DrawLargeText(1, S(42 * i - 21), B(2 + static_cast<int>(random() % 14)), "QUORVANDO   ZIFRON I");
        DrawLargeText(1, S(42 * i), 3, "ZIFRON I   QUORVANDO");
    }
    display::HLine(190, 450, 80, 3);
    display::HLine(190, 450, 380, 3);
    display::VLine(80, 380, 190, 3);
    display::VLine(80, 380, 450, 3);
    // Dots fall on x 190 to 449 and y 80 to 379 in colours 2 to 4. They can overwrite the left and
    // top frame lines but not those at 450 and 380. Some of the 32000 hit the same spot among
    // 78000, so the text behind still shows through.
    for (int i = 0; i < 32000; ++i) {
        const int x = 190 + static_cast<int>(random() % 260);
        const int y = 80 + static_cast<int>(random() % 300);
        display::PutPixel(S(x), S(y), B(2 + static_cast<int>(random() % 3)));
    }
    const images::Image* buttons[] = {&images::startd,  &images::dflag2, &images::gbflag4,
                                      &images::newList, &images::mouse5, &images::exit};
    // Drawn after the dots, which would otherwise speckle the buttons. At 60 by 40 they are
    // centred on x 320, and the last ends at y 374, inside the frame.
    for (int k = 0; k < 6; ++k) DrawImage(*buttons[k], 290, S(85 + 50 * k));
    DrawLargeText(100, 430, 9, "PLEASE SELECT LANGUAGE");
    DrawLargeText(105, 455, 12, "BITTE SPRACHE WAEHLEN");
}

// Saves the screen as it stands at the call, so it has to run before the next Clear.
bool Save(const machine::Machine& m, const std::string& path) {
    std::string error;
    if (!host::WritePng(m.Card(), path, error)) {
        std::fprintf(stderr, "contact_sheet: %s\n", error.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : "";
    machine::Machine m;
    // Declared after m and therefore destroyed before it; both outlive the drawing below.
    machine::UseMachine use(m);
    try {
        images::LoadImages();
        display::SetGraphicsMode();
        display::InitPalette();
        ContactSheet();
        if (!Save(m, dir + "contact_sheet.png")) return 1;
        PlayScreen();
        if (!Save(m, dir + "play_screen.png")) return 1;
        MockTitle();
        if (!Save(m, dir + "mock_title.png")) return 1;
    } catch (const machine::ProgramEnd& end) {
        std::fprintf(stderr,
                     "contact_sheet: the pictures did not load (exit code %d); run it where the .ico files are\n",
                     end.code);
        return 1;
    }
    return 0;
}
