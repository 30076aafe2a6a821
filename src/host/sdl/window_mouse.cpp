/*
 * Passes SDL mouse motion and buttons to the hand-over. In capture mode captured_ is the gate:
 * without it motion is dropped and a press only tries to take the pointer. In seamless mode motion
 * arrives as picture pixels, and the program's own placements travel back to the system pointer.
 */
#include "host/sdl/window_mouse.h"

namespace host {

WindowMouse::WindowMouse(MouseMode mode, SDL_Window* window, PressHandover& handover, bool& eventsRead)
    : mode_(mode), window_(window), handover_(handover), eventsRead_(eventsRead) {}

void WindowMouse::Start() {
    if (mode_ == MouseMode::Capture) Capture();
}

void WindowMouse::Motion(const SDL_MouseMotionEvent& e, const ScreenLayout& layout) {
    if (mode_ == MouseMode::Capture) {
        if (captured_) handover_.MoveBy(e.xrel, e.yrel);
        return;
    }
    int x = 0, y = 0;
    layout.ScreenPixelAt(e.x, e.y, x, y);
    handover_.MoveTo(x, y);
}

void WindowMouse::Button(const SDL_MouseButtonEvent& e) {
    int button = 0;
    if (e.button == SDL_BUTTON_LEFT) button = machine::Mouse::kLeft;
    if (e.button == SDL_BUTTON_RIGHT) button = machine::Mouse::kRight;
    if (e.button == SDL_BUTTON_MIDDLE) button = machine::Mouse::kMiddle;
    // Extra buttons, such as side buttons, stop here, so they do not recapture the mouse either.
    if (button == 0) return;
    const bool down = e.state == SDL_PRESSED;
    if (mode_ == MouseMode::Capture && !captured_) {
        // The click that takes the mouse back is not the program's.
        if (down) Capture();
        return;
    }
    handover_.Button(button, down);
}

void WindowMouse::Capture() {
    // SDL returns 0 on success; after a failure captured_ stays false and the next press tries
    // again.
    captured_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
    eventsRead_ = true;
}

void WindowMouse::Release(machine::Machine& machine) {
    if (mode_ != MouseMode::Capture || !captured_) return;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    captured_ = false;
    eventsRead_ = true;
    // Buttons held while the mouse leaves would stay down for the program.
    handover_.LetGo(machine);
}

void WindowMouse::FollowProgramPlacement(const machine::Mouse& mouse, const ScreenLayout& layout) {
    if (mode_ != MouseMode::Seamless || mouse.ProgramPlacements() == placements_) return;
    // Noted before the focus test, so a placement made while the pointer is elsewhere is dropped,
    // not applied when it returns.
    placements_ = mouse.ProgramPlacements();
    if (SDL_GetMouseFocus() != window_) return;
    SDL_FlushEvent(SDL_MOUSEMOTION);  // motion from before the placement is stale
    int x = 0, y = 0;
    layout.WindowPointOf(mouse.X(), mouse.Y(), x, y);
    // Comes after the flush, which would otherwise discard the motion event the warp itself
    // queues.
    SDL_WarpMouseInWindow(window_, x, y);
    eventsRead_ = true;
}

void WindowMouse::OverGraphics(bool graphics) {
    if (mode_ != MouseMode::Seamless || graphics == overGraphics_) return;
    SDL_ShowCursor(graphics ? SDL_DISABLE : SDL_ENABLE);
    overGraphics_ = graphics;
}

void WindowMouse::Free() {
    if (captured_) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        captured_ = false;
    }
    SDL_ShowCursor(SDL_ENABLE);
}

}  // namespace host
