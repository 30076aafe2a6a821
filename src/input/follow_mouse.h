// The software pointer kept where the mouse is, as the title screen and the
// play loop both do in each pass.
#pragma once

namespace input {

// Reads the mouse into mouseNowX/Y; where it differs from the drawn pointer,
// moves the pointer there.
void FollowMouse();

}  // namespace input
