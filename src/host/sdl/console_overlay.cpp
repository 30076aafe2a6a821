/*
 * Gathers console bytes into lines, keeps the latest for a while and paints them in a bar along
 * the bottom of the picture. Add fills lines_ and sets the deadline, and Area and Draw work from
 * the lines held. TakeChange has to be polled, as it also drops lines whose time has run out.
 */
#include "host/sdl/console_overlay.h"

#include <algorithm>

#include "machine/text_font.h"
#include "machine/vga.h"

namespace host {
namespace {

constexpr int kGlyphW = 8, kGlyphH = machine::kFontHeight;
constexpr int kPadding = 4;
constexpr int kColumns = machine::Vga::kWidth / kGlyphW;

}  // namespace

void ConsoleOverlay::Add(std::string_view bytes, machine::Nanoseconds now) {
    for (const char c : bytes) {
        // Dropped, or they would be drawn as glyphs.
        if (c == '\r' || c == '\a') continue;
        if (c != '\n') {
            partial_ += c;
            continue;
        }
        // A blank line says nothing; it would only push out the one before.
        if (partial_.find_first_not_of(' ') != std::string::npos) {
            // Cut to the picture's width, which also keeps Draw's centring from starting left of
            // the bar.
            lines_.push_back(partial_.substr(0, kColumns));
            if (lines_.size() > kMostLines) lines_.pop_front();
            // One deadline serves all lines, so a new line keeps the older ones up too.
            until_ = now + kShownFor;
            changed_ = true;
        }
        partial_.clear();
    }
}

void ConsoleOverlay::Clear() {
    if (!lines_.empty()) changed_ = true;
    lines_.clear();
    partial_.clear();
}

bool ConsoleOverlay::TakeChange(machine::Nanoseconds now) {
    const bool visible = Visible(now);
    // Time running out sets no flag; it shows only as a difference from the last call.
    const bool change = changed_ || visible != wasVisible_;
    changed_ = false;
    wasVisible_ = visible;
    // Otherwise the next line added would bring the expired ones back with it.
    if (!visible && !lines_.empty()) lines_.clear();
    return change;
}

SDL_Rect ConsoleOverlay::Area(const ScreenLayout& layout) const {
    const int s = layout.scale;
    const int height = (static_cast<int>(lines_.size()) * kGlyphH + 2 * kPadding) * s;
    return {layout.left, layout.top + machine::Vga::kHeight * s - height, machine::Vga::kWidth * s, height};
}

void ConsoleOverlay::Draw(SDL_Surface* surface, const ScreenLayout& layout) const {
    const SDL_Rect bar = Area(layout);
    // Bright white on red, as a text mode would write a warning (attribute 4Fh).
    SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0xAA, 0x00, 0x00));
    const Uint32 ink = SDL_MapRGB(surface->format, 0xFF, 0xFF, 0xFF);
    const int s = layout.scale;
    int y = bar.y + kPadding * s;
    for (const std::string& line : lines_) {
        // Centred, as the program centres its own messages.
        int x = bar.x + (kColumns - static_cast<int>(line.size())) * kGlyphW * s / 2;
        for (const char c : line) {
            // The cast keeps codes from 80h up from becoming negative indexes where char is
            // signed.
            const auto* glyph = &machine::kCharacterGenerator[static_cast<std::uint8_t>(c) * kGlyphH];
            for (int gy = 0; gy < kGlyphH; ++gy) {
                for (int gx = 0; gx < kGlyphW; ++gx) {
                    // The top bit is the leftmost pixel: gx 0 tests bit 7.
                    if (((glyph[gy] >> (7 - gx)) & 1) == 0) continue;
                    SDL_Rect dot{x + gx * s, y + gy * s, s, s};
                    SDL_FillRect(surface, &dot, ink);
                }
            }
            x += kGlyphW * s;
        }
        y += kGlyphH * s;
    }
}

}  // namespace host
