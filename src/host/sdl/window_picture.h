// The picture in the window's own surface: scaled by a whole number, and only
// the part that changed since the last frame is drawn and handed on, so a
// pointer move costs a few rows, not a screen.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>
#include <vector>

#include "host/sdl/screen_layout.h"
#include "machine/vga.h"

namespace host {

class WindowPicture {
public:
    WindowPicture();

    // Where the next frame goes: 640 x 480 words as Vga::RenderRgba gives them.
    // Any row of it may change.
    std::span<std::uint32_t> NextFrame() {
        Touch(0, machine::Vga::kHeight - 1);
        return next_;
    }
    // The frame as it stands, for a caller that changes only some rows and
    // says which with Touch; the other rows are not compared again.
    std::span<std::uint32_t> Frame() { return next_; }
    void Touch(int firstRow, int lastRow);
    // Draws the next frame into `surface` as `layout` places it: everything
    // if `full` (the surface is new) or the last call was Blank, else the rows
    // that changed. Gives the rectangles of the surface that changed, none if
    // nothing did.
    const std::vector<SDL_Rect>& Draw(SDL_Surface* surface, const ScreenLayout& layout, bool full);
    // Whether the last Draw changed a screen pixel within `radius` of (x, y).
    [[nodiscard]] bool ChangedNear(int x, int y, int radius) const;
    // The whole surface black, as a text mode shows in the window.
    const std::vector<SDL_Rect>& Blank(SDL_Surface* surface, bool full);

private:
    void DrawBand(SDL_Surface* surface, const ScreenLayout& layout, int x0, int x1, int y0, int y1);

    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> shown_;  // the frame last drawn
    std::vector<std::uint8_t> touched_;  // rows of next_ that may differ from shown_
    bool haveShown_ = false;
    bool blank_ = false;
    std::vector<SDL_Rect> rects_;
    std::vector<SDL_Rect> changed_;  // the same in screen pixels
    std::vector<std::uint32_t> native_;  // one row in the surface's format
};

}  // namespace host
