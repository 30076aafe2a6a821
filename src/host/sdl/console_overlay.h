// Lines the program writes to the text console while the graphics screen is
// shown would go unseen in a window: they are shown for a while in a bar at
// the bottom of the picture, over it, in the text modes' font. The bar is the
// window's, not part of the machine's picture.
#pragma once

#include <SDL.h>

#include <deque>
#include <string>
#include <string_view>

#include "host/sdl/screen_layout.h"
#include "machine/cost.h"

namespace host {

class ConsoleOverlay {
public:
    static constexpr machine::Nanoseconds kShownFor = 6'000'000'000;
    static constexpr std::size_t kMostLines = 3;

    // Console bytes (CP437) written at real time `now`; a line shows once
    // it is ended.
    void Add(std::string_view bytes, machine::Nanoseconds now);
    // Forgets what is shown (the program is back in a text mode, say).
    void Clear();

    [[nodiscard]] bool Visible(machine::Nanoseconds now) const { return !lines_.empty() && now < until_; }
    // Where the bar goes in the window.
    [[nodiscard]] SDL_Rect Area(const ScreenLayout& layout) const;
    void Draw(SDL_Surface* surface, const ScreenLayout& layout) const;
    // Whether the bar changed (a line came, or the time ran out) since the last call.
    bool TakeChange(machine::Nanoseconds now);

private:
    std::deque<std::string> lines_;
    std::string partial_;
    machine::Nanoseconds until_ = 0;
    bool changed_ = false;
    bool wasVisible_ = false;
};

}  // namespace host
