/*
 * Puts the display's globals to fixed starting values, which would otherwise carry over between
 * runs in one process.
 */
#include "display/run_state.h"

#include "display/messages.h"
#include "display/pointer.h"
#include "display/vga_driver.h"

namespace display {

void ResetRunState() {
    language = 2;
    graphicsEntered = false;
    savedVideoMode = 3;
    pointerX = pointerY = mouseNowX = mouseNowY = 1;
    pointerBackground = {};
}

}  // namespace display
