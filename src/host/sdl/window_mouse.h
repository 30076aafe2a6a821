// The mouse in the window. Seamless: the system pointer is the mouse, over
// the picture, and goes where the program puts it. Capture: the window takes
// the pointer (relative motion) until Ctrl+F10 or the focus goes, and a click
// takes it back. Motion and buttons go to the press hand-over.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "host/options.h"
#include "host/press_handover.h"
#include "host/sdl/screen_layout.h"
#include "machine/machine.h"

namespace host {

class WindowMouse {
public:
    // `eventsRead` is set whenever a call here waited for the server and so
    // read events that only a fetch shows.
    WindowMouse(MouseMode mode, SDL_Window* window, PressHandover& handover, bool& eventsRead);

    // The first hand-over: a captured mouse is taken.
    void Start();
    void Motion(const SDL_MouseMotionEvent& e, const ScreenLayout& layout);
    void Button(const SDL_MouseButtonEvent& e);
    // The pointer leaves the program (focus lost, the release key): it lets go of the buttons.
    void Release(machine::Machine& machine);
    // Seamless: the system pointer goes where the program placed the mouse.
    void FollowProgramPlacement(const machine::Mouse& mouse, const ScreenLayout& layout);
    // Seamless: the program draws its own pointer over the graphics screen.
    void OverGraphics(bool graphics);
    // The run is over: the system pointer is free and shown.
    void Free();

private:
    void Capture();

    MouseMode mode_;
    SDL_Window* window_;
    PressHandover& handover_;
    bool& eventsRead_;
    bool captured_ = false;
    bool overGraphics_ = false;
    std::uint64_t placements_ = 0;
};

}  // namespace host
