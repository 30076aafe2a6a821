#include "title/mouse_sensitivity.h"

#include <cstdio>

#include "display/fonts.h"
#include "display/pointer.h"
#include "display/vga_driver.h"
#include "input/mouse_keyboard.h"

namespace title {

std::int16_t mouseSpeedX = 48;
std::int16_t mouseSpeedY = 36;

namespace {

// Right-aligned in three characters, blank-padded.
void ShowValue(std::int16_t y, std::int16_t speed) {
    char text[8];
    std::snprintf(text, sizeof text, "%3d", speed / 3);
    display::DrawDoubleText(330, y, 8, text);
}

// A value leaving 1..240 comes in again from the other end.
std::int16_t Wrapped(int speed) {
    if (speed > 240) return 1;
    if (speed == 0) return 240;
    return static_cast<std::int16_t>(speed);
}

}  // namespace

void AdjustMouseSensitivity() {
    using display::pointerX, display::pointerY;
    for (std::int16_t y = 430; y <= 475; ++y) display::HLine(120, 560, y, 1);
    display::DrawDoubleText(90, 420, 4, "MOUSE SENSITY       MAUSEMPFINDLICHKEIT");
    display::DrawDoubleText(200, 435, 12, "HORIZONTAL");
    display::DrawDoubleText(200, 450, 12, "  VERTIKAL");
    bool clicked = false;
    do {
        ShowValue(435, mouseSpeedX);
        ShowValue(450, mouseSpeedY);
        const std::int16_t mx = input::MouseX();
        const std::int16_t my = input::MouseY();
        // One step per axis and pass, however far the mouse went.
        if (my > pointerY) ++mouseSpeedY;
        if (my < pointerY) --mouseSpeedY;
        if (mx > pointerX) ++mouseSpeedX;
        if (mx < pointerX) --mouseSpeedX;
        mouseSpeedX = Wrapped(mouseSpeedX);
        mouseSpeedY = Wrapped(mouseSpeedY);
        // Back to the pinned point: the pointer stays put and the next pass
        // measures a fresh displacement.
        input::MouseMoveTo(pointerX, pointerY);
        clicked = input::MouseLeft();
    } while (!clicked);
    // The title loop acts on a held button: the click that closes the dialog
    // must be over before it looks again, or it would open the dialog anew.
    while (input::MouseLeft()) {
    }
    input::MouseSetRatio(static_cast<std::int16_t>(mouseSpeedX / 3), static_cast<std::int16_t>(mouseSpeedY / 3));
    for (std::int16_t y = 420; y <= 475; ++y) display::HLine(10, 600, y, 1);
}

}  // namespace title
