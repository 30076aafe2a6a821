// Closing a window the way a window manager does when its close button is
// pressed: a WM_DELETE_WINDOW message.
#pragma once

#include <string>

namespace sdl_test {

// False with a reason when there is no X library or display.
bool CloseWindow(const std::string& display, unsigned long window, std::string& error);

}  // namespace sdl_test
