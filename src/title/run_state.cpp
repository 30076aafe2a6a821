/*
 * Sets the title's globals back to the values they are initialised with.
 */
#include "title/run_state.h"

#include "title/mouse_sensitivity.h"
#include "title/title_screen.h"

namespace title {

void ResetRunState() {
    resetListRequested = false;
    mouseSpeedX = 48;
    mouseSpeedY = 36;
}

}  // namespace title
