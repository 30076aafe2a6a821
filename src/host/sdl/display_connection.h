// The connection to the display server, so that the host can sleep until
// either its time comes or input arrives.
#pragma once

#include <SDL.h>

namespace host {

// The file descriptor events for `window` arrive on, or -1 where SDL does not
// tell (then events are fetched at every hand-over).
int DisplayConnection(SDL_Window* window);

}  // namespace host
