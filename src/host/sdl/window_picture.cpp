#include "host/sdl/window_picture.h"

#include <algorithm>
#include <cstring>

#include "machine/vga.h"

namespace host {
namespace {

constexpr int kW = machine::Vga::kWidth, kH = machine::Vga::kHeight;

// One RenderRgba word (R in the lowest byte) as a pixel of the surface.
std::uint32_t Native(const SDL_PixelFormat* format, std::uint32_t rgba) {
    const auto r = static_cast<Uint8>(rgba), g = static_cast<Uint8>(rgba >> 8), b = static_cast<Uint8>(rgba >> 16);
    if (format->BytesPerPixel == 4 && format->Rloss == 0 && format->Gloss == 0 && format->Bloss == 0) {
        return (Uint32{r} << format->Rshift) | (Uint32{g} << format->Gshift) | (Uint32{b} << format->Bshift) |
               format->Amask;
    }
    return SDL_MapRGB(format, r, g, b);
}

}  // namespace

WindowPicture::WindowPicture()
    : next_(static_cast<std::size_t>(kW * kH)), shown_(next_.size()), touched_(static_cast<std::size_t>(kH), 1) {}

void WindowPicture::Touch(int firstRow, int lastRow) {
    std::fill(touched_.begin() + firstRow, touched_.begin() + lastRow + 1, std::uint8_t{1});
}

const std::vector<SDL_Rect>& WindowPicture::Blank(SDL_Surface* surface, bool full) {
    rects_.clear();
    if (blank_ && !full) return rects_;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    rects_.push_back({0, 0, surface->w, surface->h});
    blank_ = true;
    haveShown_ = false;
    changed_.clear();
    return rects_;
}

const std::vector<SDL_Rect>& WindowPicture::Draw(SDL_Surface* surface, const ScreenLayout& layout, bool full) {
    const std::vector<std::uint32_t>& frame = next_;
    rects_.clear();
    changed_.clear();
    full = full || !haveShown_;
    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return rects_;
    // Runs of changed rows, each drawn as one rectangle as wide as its changes.
    int y = 0;
    while (y < kH) {
        const auto row = [&](int r) { return frame.data() + r * kW; };
        const auto shownRow = [&](int r) { return shown_.data() + r * kW; };
        const auto changed = [&](int r) {
            return full || (touched_[r] && std::memcmp(row(r), shownRow(r), kW * 4) != 0);
        };
        if (!changed(y)) {
            ++y;
            continue;
        }
        int x0 = kW - 1, x1 = 0;
        const int y0 = y;
        for (; y < kH && changed(y); ++y) {
            if (full) {
                x0 = 0;
                x1 = kW - 1;
                continue;
            }
            const std::uint32_t* now = row(y);
            const std::uint32_t* was = shownRow(y);
            int first = 0, last = kW - 1;
            while (now[first] == was[first]) ++first;
            while (now[last] == was[last]) --last;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
        }
        DrawBand(surface, layout, x0, x1, y0, y - 1);
        changed_.push_back({x0, y0, x1 - x0 + 1, y - y0});
        std::memcpy(shownRow(y0), row(y0), static_cast<std::size_t>((y - y0) * kW) * 4);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    std::fill(touched_.begin(), touched_.end(), std::uint8_t{0});
    haveShown_ = true;
    blank_ = false;
    if (full) {
        rects_.assign(1, SDL_Rect{0, 0, surface->w, surface->h});
    }
    return rects_;
}

bool WindowPicture::ChangedNear(int x, int y, int radius) const {
    const SDL_Rect box{x - radius, y - radius, 2 * radius + 1, 2 * radius + 1};
    return std::any_of(changed_.begin(), changed_.end(),
                       [&](const SDL_Rect& r) { return SDL_HasIntersection(&r, &box) == SDL_TRUE; });
}

void WindowPicture::DrawBand(SDL_Surface* surface, const ScreenLayout& layout, int x0, int x1, int y0, int y1) {
    const std::vector<std::uint32_t>& frame = next_;
    const int s = layout.scale;
    // The part of the band that lies on the surface.
    SDL_Rect band{layout.left + x0 * s, layout.top + y0 * s, (x1 - x0 + 1) * s, (y1 - y0 + 1) * s};
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    SDL_Rect visible{};
    if (!SDL_IntersectRect(&band, &whole, &visible)) return;
    const int bytes = surface->format->BytesPerPixel;
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    // The visible columns of the band in screen pixels, and where the first
    // one starts in the window (it may be cut by the window's edge).
    const int sx0 = (visible.x - layout.left) / s, sx1 = (visible.x + visible.w - 1 - layout.left) / s;
    const int cut = (visible.x - layout.left) % s;
    native_.resize(static_cast<std::size_t>(sx1 - sx0 + 1));
    std::uint32_t lastRgba = 0, lastNative = Native(surface->format, 0);
    for (int wy = visible.y; wy < visible.y + visible.h; ++wy) {
        Uint8* out = pixels + wy * surface->pitch + visible.x * bytes;
        if (wy > visible.y && (wy - layout.top) % s != 0) {
            // A repeat of the row above.
            std::memcpy(out, out - surface->pitch, static_cast<std::size_t>(visible.w * bytes));
            continue;
        }
        const std::uint32_t* source = frame.data() + (wy - layout.top) / s * kW;
        for (int sx = sx0; sx <= sx1; ++sx) {
            if (source[sx] != lastRgba) {
                lastRgba = source[sx];
                lastNative = Native(surface->format, lastRgba);
            }
            native_[static_cast<std::size_t>(sx - sx0)] = lastNative;
        }
        if (bytes == 4) {
            auto* row = reinterpret_cast<Uint32*>(out);  // surfaces of 4-byte pixels are 4-byte aligned
            int left = visible.w;
            int repeat = s - cut;
            for (const std::uint32_t value : native_) {
                const int n = std::min(repeat, left);
                for (int i = 0; i < n; ++i) row[i] = value;
                row += n;
                left -= n;
                repeat = s;
            }
        } else {
            // Pixels of fewer bytes: the value's low bytes, in memory order.
            for (int wx = 0; wx < visible.w; ++wx) {
                const Uint32 value = native_[static_cast<std::size_t>((wx + cut) / s)];
                const auto* from = reinterpret_cast<const Uint8*>(&value);
                const Uint8* low = SDL_BYTEORDER == SDL_BIG_ENDIAN ? from + (4 - bytes) : from;
                std::memcpy(out, low, static_cast<std::size_t>(bytes));
                out += bytes;
            }
        }
    }
    rects_.push_back(visible);
}

}  // namespace host
