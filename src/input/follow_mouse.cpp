#include "input/follow_mouse.h"

#include "display/pointer.h"
#include "input/mouse_keyboard.h"

namespace input {

void FollowMouse() {
    using display::mouseNowX, display::mouseNowY, display::pointerX, display::pointerY;
    mouseNowX = MouseX();
    mouseNowY = MouseY();
    if (mouseNowX != pointerX || mouseNowY != pointerY) {
        display::PointerHide(pointerX, pointerY);
        display::PointerShow(mouseNowX, mouseNowY);
        pointerX = mouseNowX;
        pointerY = mouseNowY;
    }
}

}  // namespace input
