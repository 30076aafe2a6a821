#include "title/title_screen.h"

#include <array>
#include <cstdint>

#include "display/fonts.h"
#include "display/messages.h"
#include "display/pointer.h"
#include "display/vga_driver.h"
#include "images/image_loader.h"
#include "input/follow_mouse.h"
#include "input/mouse_keyboard.h"
#include "machine/machine.h"
#include "runtime/program_end.h"
#include "runtime/random.h"
#include "title/mouse_sensitivity.h"

namespace title {

bool resetListRequested = false;

namespace {

constexpr std::int16_t kButtonLeft = 290;

// Origin y of the six buttons, top to bottom, 50 pixels apart.
constexpr std::int16_t kStartTop = 85, kGermanTop = 135, kEnglishTop = 185, kNewListTop = 235, kMouseTop = 285,
                       kExitTop = 335;

std::int16_t Sum(int a, int b) { return static_cast<std::int16_t>(a + b); }

// The tone sounds until NoSound, so the delay between the two calls sets its length.
void Tone(int hz, int milliseconds) {
    auto& pc = machine::pc();
    pc.Sound(hz);
    pc.Delay(milliseconds);
    pc.NoSound();
}

void DrawTitleLines() {
    // Rows lie 21 pixels apart, from y = 21 to y = 378, with the two texts taking turns.
    for (int i = 1; i <= 9; ++i) {
        const auto colour = static_cast<std::uint16_t>(2 + runtime::Random(14));
        display::DrawLargeText(1, Sum(42 * i, -21), colour, "QUORVANDO   ZIFRON I");
        display::DrawLargeText(1, Sum(42 * i, 0), 3, "ZIFRON I   QUORVANDO");
    }
}

void DrawDottedBox() {
    display::HLine(190, 450, 80, 3);
    display::HLine(190, 450, 380, 3);
    display::VLine(80, 380, 190, 3);
    display::VLine(80, 380, 450, 3);
    constexpr int kDots = 32000;
    std::array<display::Pixel, 64> dots;  // a whole number of these makes kDots
    // Works in full batches: 500 of 64 dots make 32000. A batch size that does not divide 32000
    // would draw too many.
    for (int n = 0; n < kDots; n += static_cast<int>(dots.size())) {
        for (display::Pixel& dot : dots) {
            const std::int16_t x = Sum(190, runtime::Random(260));
            const std::int16_t y = Sum(80, runtime::Random(300));
            dot = {x, y, static_cast<std::uint8_t>(2 + runtime::Random(3))};
        }
        display::PutPixels(dots);
    }
}

// All six pictures at once, column by column, as stored (0 draws black).
void DrawButtons() {
    using images::startd, images::dflag2, images::gbflag4, images::newList, images::mouse5, images::exit;
    // Holds one pixel column of all six pictures, 240 pixels, and is refilled for each j. Pictures
    // count from 1, so x runs from 291 to 350. This has to follow DrawDottedBox, whose dots fall
    // on the same area.
    std::array<display::Pixel, 6 * 40> column;
    for (int j = 1; j <= 60; ++j) {
        const std::int16_t x = Sum(kButtonLeft, j);
        for (std::size_t n = 0, k = 1; k <= 40; ++k) {
            const int row = static_cast<int>(k);
            column[n++] = {x, Sum(kStartTop, row), startd.At(j, row)};
            column[n++] = {x, Sum(kGermanTop, row), dflag2.At(j, row)};
            column[n++] = {x, Sum(kEnglishTop, row), gbflag4.At(j, row)};
            column[n++] = {x, Sum(kNewListTop, row), newList.At(j, row)};
            column[n++] = {x, Sum(kMouseTop, row), mouse5.At(j, row)};
            column[n++] = {x, Sum(kExitTop, row), exit.At(j, row)};
        }
        display::PutPixels(column);
    }
}

// Strictly inside: the picture's rightmost column and bottom row do not count.
bool OnButton(std::int16_t top) {
    using display::mouseNowX, display::mouseNowY;
    // For the start button this accepts x 291 to 349 and y 86 to 124. The gaps between buttons
    // belong to none of them.
    return mouseNowX > kButtonLeft && mouseNowX < kButtonLeft + 60 && mouseNowY > top && mouseNowY < top + 40;
}

}  // namespace

void FanfareBeep() {
    Tone(500, 200);
    Tone(700, 200);
    Tone(1000, 100);
}

void TitleScreen() {
    using display::mouseNowX, display::mouseNowY, display::pointerX, display::pointerY;
    pointerX = 1;
    pointerY = 1;
    mouseNowX = 1;
    mouseNowY = 1;
    display::PointerSave(1, 1);
    DrawTitleLines();
    DrawDottedBox();
    DrawButtons();
    input::MouseSetXRange(5, 635);
    input::MouseSetYRange(5, 475);

    std::uint16_t promptColour = 2;  // 3..16, the first pass uses 3
    bool started = false;
    machine::Rounds rounds(14);  // the two prompts come round to their colours every 14 passes
    do {
        const std::array<std::int64_t, 7> records{promptColour, pointerX,          pointerY,          mouseNowX,
                                                  mouseNowY,    display::language, resetListRequested};
        rounds.PassStart(machine::pc(), records);
        ++promptColour;
        if (promptColour > 16) promptColour = 3;
        if (promptColour % 2 == 1) {
            display::DrawLargeText(100, 430, promptColour, "PLEASE SELECT LANGUAGE");
        } else {
            display::DrawLargeText(105, 455, promptColour, "BITTE SPRACHE WAEHLEN");
        }
        input::FollowMouse();
        // No wait for the release: a held button acts again in every pass.
        if (input::MouseLeft()) {
            if (OnButton(kGermanTop)) {
                display::language = 1;
                FanfareBeep();
            } else if (OnButton(kEnglishTop)) {
                display::language = 2;
                FanfareBeep();
            } else if (OnButton(kNewListTop)) {
                resetListRequested = true;
                FanfareBeep();
            } else if (OnButton(kExitTop)) {
                FanfareBeep();
                runtime::EndProgram(0);
            } else if (OnButton(kStartTop)) {
                FanfareBeep();
                started = true;
            } else if (OnButton(kMouseTop)) {
                FanfareBeep();
                AdjustMouseSensitivity();
            } else {
                Tone(500, 50);
            }
        }
    } while (!started);
}

}  // namespace title
