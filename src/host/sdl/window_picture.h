// The picture in the window's own surface: the monitor's picture (640 x 480,
// or 720 x 400 in a text mode) stretched over the 4:3 area of the layout, as
// a monitor stretches it. Only the part that changed since the last frame is
// drawn and handed on, so a pointer move costs a few rows, not a screen.
#pragma once

#include <SDL.h>

#include <array>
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
    // The same for a graphics mode, straight from the card's planes: only the
    // pixels whose colour index changed since the last call are written, in
    // the surface's own format. A new palette, format or layout, or a Draw in
    // between, draws everything.
    const std::vector<SDL_Rect>& DrawPlanes(SDL_Surface* surface, const ScreenLayout& layout, bool full,
                                            const machine::Vga& card);
    // Whether the last Draw changed a picture pixel within `radius` of (x, y).
    [[nodiscard]] bool ChangedNear(int x, int y, int radius) const;

private:
    void Map(const ScreenLayout& layout);
    void DrawBand(SDL_Surface* surface, const ScreenLayout& layout, int x0, int x1, int y0, int y1);
    void DrawDoubledRow(Uint8* row0, int pitch, const std::uint32_t* now, std::uint32_t* was, int& first, int& last);
    void DrawDoubledWord(Uint8* out0, Uint8* out1, std::uint32_t indices, bool stream);
    void DrawPlaneWord(SDL_Surface* surface, const ScreenLayout& layout, int word, int y, std::uint32_t planes);
    void AddPlaneBand(SDL_Surface* surface, const ScreenLayout& layout, int x0, int x1, int y0, int y1);

    int width_ = machine::Vga::kWidth, height_ = machine::Vga::kHeight;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> shown_;   // the frame last drawn
    std::vector<std::uint8_t> touched_;  // rows of next_ that may differ from shown_
    bool haveShown_ = false;
    std::vector<SDL_Rect> rects_;
    std::vector<SDL_Rect> changed_;      // the same in picture pixels
    std::vector<std::uint32_t> native_;  // one row in the surface's format
    // For each column of the 4:3 area, the picture column it shows; made
    // when the scale or the picture's width changes.
    std::vector<int> columnOf_;
    int mappedScale_ = 0, mappedWidth_ = 0;

    // The planes last drawn by DrawPlanes, and what they were drawn with.
    std::vector<std::uint32_t> shownPlanes_;
    std::vector<std::uint64_t> planeRowsSeen_;  // the card's row versions then
    bool havePlanes_ = false;
    std::array<std::uint32_t, 16> planeColours_{};  // in the surface's format
    Uint32 planeFormat_ = SDL_PIXELFORMAT_UNKNOWN;
    ScreenLayout planeLayout_;
    // At scale 2 in four-byte pixels: two neighbouring pixels, keyed by their
    // colour indices (the left one in the low four bits), as the four window
    // pixels of one window row.
    alignas(16) std::array<std::array<std::uint32_t, 4>, 256> doubledPairs_{};
    bool streamed_ = false;  // stores that bypass the cache were made
};

}  // namespace host
