// The picture in the window's own surface: the monitor's picture (640 x 480,
// or 720 x 400 in a text mode) stretched over the 4:3 area of the layout, as
// a monitor stretches it. Only the part that changed since the last frame is
// drawn and handed on, so a pointer move costs a few rows, not a screen.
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

    // Where the next frame goes: width x height words as Monitor::RenderRgba
    // gives them. Any row of it may change.
    std::span<std::uint32_t> NextFrame(int width = machine::Vga::kWidth, int height = machine::Vga::kHeight);
    // The frame as it stands, for a caller that changes only some rows and
    // says which with Touch; the other rows are not compared again.
    std::span<std::uint32_t> Frame() { return {next_.data(), static_cast<std::size_t>(width_ * height_)}; }
    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }
    void Touch(int firstRow, int lastRow);
    // Draws the next frame into `surface` as `layout` places it: everything
    // if `full` (the surface is new, or something was drawn over it) or the
    // size changed, else the rows that changed. Gives the rectangles of the
    // surface that changed, none if nothing did.
    const std::vector<SDL_Rect>& Draw(SDL_Surface* surface, const ScreenLayout& layout, bool full);
    // Whether the last Draw changed a picture pixel within `radius` of (x, y).
    [[nodiscard]] bool ChangedNear(int x, int y, int radius) const;

private:
    void Map(const ScreenLayout& layout);
    void DrawBand(SDL_Surface* surface, const ScreenLayout& layout, int x0, int x1, int y0, int y1);

    int width_ = machine::Vga::kWidth, height_ = machine::Vga::kHeight;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> shown_;  // the frame last drawn
    std::vector<std::uint8_t> touched_;  // rows of next_ that may differ from shown_
    bool haveShown_ = false;
    std::vector<SDL_Rect> rects_;
    std::vector<SDL_Rect> changed_;  // the same in picture pixels
    std::vector<std::uint32_t> native_;  // one row in the surface's format
    // For each column of the 4:3 area, the picture column it shows; made
    // when the scale or the picture's width changes.
    std::vector<int> columnOf_;
    int mappedScale_ = 0, mappedWidth_ = 0;
};

}  // namespace host
