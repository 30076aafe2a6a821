#include "host/sdl/window_picture.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

constexpr int kAreaW = machine::Vga::kWidth, kAreaH = machine::Vga::kHeight;
constexpr int kMaxW = 720;  // the widest picture: the text modes

// One RenderRgba word (R in the lowest byte) as a pixel of the surface.
std::uint32_t Native(const SDL_PixelFormat* format, std::uint32_t rgba) {
    const auto r = static_cast<Uint8>(rgba), g = static_cast<Uint8>(rgba >> 8), b = static_cast<Uint8>(rgba >> 16);
    if (format->BytesPerPixel == 4 && format->Rloss == 0 && format->Gloss == 0 && format->Bloss == 0) {
        return (Uint32{r} << format->Rshift) | (Uint32{g} << format->Gshift) | (Uint32{b} << format->Bshift) |
               format->Amask;
    }
    return SDL_MapRGB(format, r, g, b);
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

WindowPicture::WindowPicture()
    : next_(static_cast<std::size_t>(kMaxW * kAreaH)), shown_(next_.size()), touched_(static_cast<std::size_t>(kAreaH), 1) {}

std::span<std::uint32_t> WindowPicture::NextFrame(int width, int height) {
    if (width != width_ || height != height_) haveShown_ = false;
    width_ = width;
    height_ = height;
    Touch(0, height_ - 1);
    return Frame();
}

void WindowPicture::Touch(int firstRow, int lastRow) {
    std::fill(touched_.begin() + firstRow, touched_.begin() + lastRow + 1, std::uint8_t{1});
}

void WindowPicture::Map(const ScreenLayout& layout) {
    if (mappedScale_ == layout.scale && mappedWidth_ == width_) return;
    mappedScale_ = layout.scale;
    mappedWidth_ = width_;
    const int areaWidth = kAreaW * layout.scale;
    columnOf_.resize(static_cast<std::size_t>(areaWidth));
    for (int i = 0; i < areaWidth; ++i) columnOf_[static_cast<std::size_t>(i)] = i * width_ / areaWidth;
}

const std::vector<SDL_Rect>& WindowPicture::Draw(SDL_Surface* surface, const ScreenLayout& layout, bool full) {
    const int w = width_, h = height_;
    rects_.clear();
    changed_.clear();
    full = full || !haveShown_;
    Map(layout);
    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return rects_;
    // Runs of changed rows, each drawn as one rectangle as wide as its changes.
    const auto row = [&](int r) { return next_.data() + r * w; };
    const auto shownRow = [&](int r) { return shown_.data() + r * w; };
    const auto changed = [&](int r) {
        return full || (touched_[r] && std::memcmp(row(r), shownRow(r), static_cast<std::size_t>(w) * 4) != 0);
    };
    int y = 0;
    while (y < h) {
        if (!changed(y)) {
            ++y;
            continue;
        }
        int x0 = w - 1, x1 = 0;
        const int y0 = y;
        for (; y < h && changed(y); ++y) {
            if (full) {
                x0 = 0;
                x1 = w - 1;
                continue;
            }
            const std::uint32_t* now = row(y);
            const std::uint32_t* was = shownRow(y);
            int first = 0, last = w - 1;
            while (now[first] == was[first]) ++first;
            while (now[last] == was[last]) --last;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
        }
        DrawBand(surface, layout, x0, x1, y0, y - 1);
        changed_.push_back({x0, y0, x1 - x0 + 1, y - y0});
        std::memcpy(shownRow(y0), row(y0), static_cast<std::size_t>((y - y0) * w) * 4);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    std::fill(touched_.begin(), touched_.end(), std::uint8_t{0});
    haveShown_ = true;
    if (full) rects_.assign(1, SDL_Rect{0, 0, surface->w, surface->h});
    return rects_;
}

bool WindowPicture::ChangedNear(int x, int y, int radius) const {
    const SDL_Rect box{x - radius, y - radius, 2 * radius + 1, 2 * radius + 1};
    return std::any_of(changed_.begin(), changed_.end(),
                       [&](const SDL_Rect& r) { return SDL_HasIntersection(&r, &box) == SDL_TRUE; });
}

void WindowPicture::DrawBand(SDL_Surface* surface, const ScreenLayout& layout, int x0, int x1, int y0, int y1) {
    const int areaWidth = kAreaW * layout.scale, areaHeight = kAreaH * layout.scale;
    // Picture column x covers the area's columns from x * areaWidth / width_
    // (rounded up) on; rows likewise.
    const auto left = [&](int x) { return layout.left + CeilDiv(x * areaWidth, width_); };
    const auto top = [&](int y) { return layout.top + CeilDiv(y * areaHeight, height_); };
    SDL_Rect band{left(x0), top(y0), left(x1 + 1) - left(x0), top(y1 + 1) - top(y0)};
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    SDL_Rect visible{};
    if (!SDL_IntersectRect(&band, &whole, &visible)) return;
    const int bytes = surface->format->BytesPerPixel;
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    const int* columns = columnOf_.data() + (visible.x - layout.left);
    const int sx0 = columns[0], sx1 = columns[visible.w - 1];
    native_.resize(static_cast<std::size_t>(sx1 - sx0 + 1));
    std::uint32_t lastRgba = 0, lastNative = Native(surface->format, 0);
    int previousSource = -1;
    for (int wy = visible.y; wy < visible.y + visible.h; ++wy) {
        Uint8* out = pixels + wy * surface->pitch + visible.x * bytes;
        const int sy = (wy - layout.top) * height_ / areaHeight;
        if (sy == previousSource) {
            // A repeat of the row above.
            std::memcpy(out, out - surface->pitch, static_cast<std::size_t>(visible.w * bytes));
            continue;
        }
        previousSource = sy;
        const std::uint32_t* source = next_.data() + sy * width_;
        for (int sx = sx0; sx <= sx1; ++sx) {
            if (source[sx] != lastRgba) {
                lastRgba = source[sx];
                lastNative = Native(surface->format, lastRgba);
            }
            native_[static_cast<std::size_t>(sx - sx0)] = lastNative;
        }
        const std::uint32_t* value = native_.data();
        if (bytes == 4 && width_ == kAreaW) {
            // A whole scale: runs of `s` of each pixel, the first one maybe cut by the window's edge.
            auto* target = reinterpret_cast<Uint32*>(out);
            const int s = layout.scale;
            int remaining = visible.w;
            int repeat = s - (visible.x - layout.left) % s;
            for (int i = 0; i <= sx1 - sx0 && remaining > 0; ++i) {
                const int n = std::min(repeat, remaining);
                std::fill_n(target, n, value[i]);
                target += n;
                remaining -= n;
                repeat = s;
            }
        } else if (bytes == 4) {
            auto* target = reinterpret_cast<Uint32*>(out);  // surfaces of 4-byte pixels are 4-byte aligned
            for (int i = 0; i < visible.w; ++i) target[i] = value[columns[i] - sx0];
        } else {
            // Pixels of fewer bytes: the value's low bytes, in memory order.
            for (int i = 0; i < visible.w; ++i) {
                const Uint32 v = value[columns[i] - sx0];
                const auto* from = reinterpret_cast<const Uint8*>(&v);
                const Uint8* low = SDL_BYTEORDER == SDL_BIG_ENDIAN ? from + (4 - bytes) : from;
                std::memcpy(out, low, static_cast<std::size_t>(bytes));
                out += bytes;
            }
        }
    }
    rects_.push_back(visible);
}

}  // namespace host
