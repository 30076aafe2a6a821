#include "host/sdl/window_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace host {
namespace {

constexpr int kAreaW = machine::Vga::kWidth, kAreaH = machine::Vga::kHeight;
constexpr int kMaxW = 720;  // the widest picture: the text modes

// One RenderRgba word (R in the lowest byte) as a pixel of the surface.
std::uint32_t Native(const SDL_PixelFormat* format, std::uint32_t rgba) {
    return SDL_MapRGB(format, static_cast<Uint8>(rgba), static_cast<Uint8>(rgba >> 8), static_cast<Uint8>(rgba >> 16));
}

// Whether the surface's pixels are four bytes with eight bits a channel: then
// a pixel is the word's bytes moved, no lookup.
bool PlainFourBytes(const SDL_PixelFormat* format) {
    return format->BytesPerPixel == 4 && format->Rloss == 0 && format->Gloss == 0 && format->Bloss == 0;
}

// RenderRgba words as pixels of a plain four-byte surface. Blocks of eight
// of the same steps, so that the compiler makes vector code of them.
template <typename Convert>
void Convert8(const std::uint32_t* __restrict from, std::uint32_t* __restrict to, int n, Convert convert) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; ++k) to[i + k] = convert(from[i + k]);
    }
    for (; i < n; ++i) to[i] = convert(from[i]);
}

void ToPlain(const SDL_PixelFormat* format, const std::uint32_t* from, std::uint32_t* to, int n) {
    const std::uint32_t alpha = format->Amask;
    if (format->Rshift == 16 && format->Gshift == 8 && format->Bshift == 0) {
        // X11's usual visual.
        Convert8(from, to, n, [alpha](std::uint32_t c) {
            return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu) | alpha;
        });
        return;
    }
    const unsigned rs = format->Rshift, gs = format->Gshift, bs = format->Bshift;
    Convert8(from, to, n, [=](std::uint32_t c) {
        return ((c & 0xFFu) << rs) | (((c >> 8) & 0xFFu) << gs) | (((c >> 16) & 0xFFu) << bs) | alpha;
    });
}

// The first column from `first` on (to the right, or the left if `step` is
// -1) where the rows differ; they differ somewhere in that direction.
int FirstDifference(const std::uint32_t* now, const std::uint32_t* was, int first, int step, int width) {
    // Eight at a time while they are the same: a compare the compiler does as a few words.
    constexpr int kBlock = 8;
    if (step > 0) {
        while (first + kBlock <= width && std::memcmp(now + first, was + first, kBlock * 4) == 0) first += kBlock;
    } else {
        while (first - kBlock >= -1 &&
               std::memcmp(now + first - kBlock + 1, was + first - kBlock + 1, kBlock * 4) == 0) {
            first -= kBlock;
        }
    }
    while (now[first] == was[first]) first += step;
    return first;
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// Whether two window rows from `row` on can take 16-byte stores that bypass
// the cache: the display server has just read these lines, and a plain store
// would first fetch them back.
bool Streamable([[maybe_unused]] const Uint8* row, [[maybe_unused]] int pitch) {
#ifdef __SSE2__
    return ((reinterpret_cast<std::uintptr_t>(row) | static_cast<std::uintptr_t>(pitch)) & 15u) == 0;
#else
    return false;
#endif
}

// Bit 7 - k of a plane byte as bit 4k: the byte's eight pixels, left first,
// each in a nibble of its own.
constexpr std::array<std::uint32_t, 256> kSpread = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned k = 0; k < 8; ++k) table[b] |= ((b >> (7 - k)) & 1u) << (4 * k);
    }
    return table;
}();

// The colour indices of a plane word's eight pixels, pixel k in nibble k.
std::uint32_t Indices(std::uint32_t planes) {
    return kSpread[planes & 0xFFu] | kSpread[(planes >> 8) & 0xFFu] << 1 | kSpread[(planes >> 16) & 0xFFu] << 2 |
           kSpread[planes >> 24] << 3;
}

// Which of two plane words' eight pixels differ: bit 7 - k for pixel k.
std::uint8_t Differing(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t d = a ^ b;
    return static_cast<std::uint8_t>(d | d >> 8 | d >> 16 | d >> 24);
}

// A pixel of fewer than four bytes: the value's low bytes, in memory order.
void Store(Uint8* out, Uint32 value, int bytes) {
    const auto* from = reinterpret_cast<const Uint8*>(&value);
    std::memcpy(out, SDL_BYTEORDER == SDL_BIG_ENDIAN ? from + (4 - bytes) : from, static_cast<std::size_t>(bytes));
}

}  // namespace

WindowPicture::WindowPicture()
    : next_(static_cast<std::size_t>(kMaxW * kAreaH)),
      shown_(next_.size()),
      touched_(static_cast<std::size_t>(kAreaH), 1) {}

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
    // Whether row r changed, and if so its first and last changed columns.
    const auto changes = [&](int r, int& first, int& last) {
        if (full) {
            first = 0;
            last = w - 1;
            return true;
        }
        const std::uint32_t* now = row(r);
        const std::uint32_t* was = shownRow(r);
        if (!touched_[r] || std::memcmp(now, was, static_cast<std::size_t>(w) * 4) == 0) return false;
        first = FirstDifference(now, was, 0, 1, w);
        last = FirstDifference(now, was, w - 1, -1, w);
        return true;
    };
    for (int y = 0; y < h; ++y) {
        int x0 = 0, x1 = 0;
        if (!changes(y, x0, x1)) continue;
        const int y0 = y;
        for (int first = 0, last = 0; y + 1 < h && changes(y + 1, first, last); ++y) {
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
        }
        DrawBand(surface, layout, x0, x1, y0, y);
        changed_.push_back({x0, y0, x1 - x0 + 1, y - y0 + 1});
        for (int r = y0; r <= y; ++r) {
            std::memcpy(shownRow(r) + x0, row(r) + x0, static_cast<std::size_t>(x1 - x0 + 1) * 4);
        }
        ++y;  // row y + 1 did not change
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    std::fill(touched_.begin(), touched_.end(), std::uint8_t{0});
    haveShown_ = true;
    havePlanes_ = false;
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
    const SDL_PixelFormat* format = surface->format;
    const int bytes = format->BytesPerPixel;
    const bool plain = PlainFourBytes(format);
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    const int* columns = columnOf_.data() + (visible.x - layout.left);
    const int sx0 = columns[0], sx1 = columns[visible.w - 1];
    const int count = sx1 - sx0 + 1;
    native_.resize(static_cast<std::size_t>(count));
    std::uint32_t* value = native_.data();
    std::uint32_t lastRgba = 0, lastNative = Native(format, 0);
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
        const std::uint32_t* source = next_.data() + sy * width_ + sx0;
        if (plain) {
            ToPlain(format, source, value, count);
        } else {
            for (int i = 0; i < count; ++i) {
                if (source[i] != lastRgba) {
                    lastRgba = source[i];
                    lastNative = Native(format, lastRgba);
                }
                value[i] = lastNative;
            }
        }
        if (bytes == 4) {
            auto* target = reinterpret_cast<Uint32*>(out);
            for (int i = 0; i < visible.w; ++i) target[i] = value[columns[i] - sx0];
        } else {
            for (int i = 0; i < visible.w; ++i, out += bytes) Store(out, value[columns[i] - sx0], bytes);
        }
    }
    rects_.push_back(visible);
}

const std::vector<SDL_Rect>& WindowPicture::DrawPlanes(SDL_Surface* surface, const ScreenLayout& layout, bool full,
                                                       const machine::Vga& card) {
    rects_.clear();
    changed_.clear();
    haveShown_ = false;  // what Draw last drew is no longer what the surface shows
    const SDL_PixelFormat* format = surface->format;
    std::array<std::uint32_t, 16> colours{};
    for (int i = 0; i < 16; ++i) {
        const machine::Rgb c = card.ShownColour(static_cast<std::uint8_t>(i));
        colours[static_cast<std::size_t>(i)] =
            SDL_MapRGB(format, machine::Expand6To8(c.r), machine::Expand6To8(c.g), machine::Expand6To8(c.b));
    }
    const bool recolour = !havePlanes_ || colours != planeColours_ || format->format != planeFormat_;
    full = full || recolour || layout.scale != planeLayout_.scale || layout.left != planeLayout_.left ||
           layout.top != planeLayout_.top;
    if (recolour) {
        planeColours_ = colours;
        planeFormat_ = format->format;
        for (unsigned key = 0; key < 256; ++key) {
            const std::uint32_t left = colours[key & 0x0Fu], right = colours[key >> 4];
            doubledPairs_[key] = {left, left, right, right};
        }
    }
    planeLayout_ = layout;
    if (full) SDL_FillRect(surface, nullptr, SDL_MapRGB(format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return rects_;
    constexpr int kWords = machine::Vga::kBytesPerRow;
    shownPlanes_.resize(static_cast<std::size_t>(kWords * kAreaH));
    planeRowsSeen_.resize(static_cast<std::size_t>(kAreaH));
    const std::uint32_t* planes = card.FramePlanes().data();
    // The common case, scale 2 in four-byte pixels with the whole picture in
    // the surface, goes a row at a time.
    const bool doubled = format->BytesPerPixel == 4 && layout.scale == 2 && layout.left >= 0 && layout.top >= 0 &&
                         layout.left + 2 * kAreaW <= surface->w && layout.top + 2 * kAreaH <= surface->h;
    // Runs of changed rows, each handed on as one rectangle as wide as its changes.
    int bandTop = -1, x0 = 0, x1 = 0;
    for (int y = 0; y < kAreaH; ++y) {
        const std::uint32_t* now = planes + y * kWords;
        std::uint32_t* was = shownPlanes_.data() + y * kWords;
        std::uint64_t& seen = planeRowsSeen_[static_cast<std::size_t>(y)];
        int first = -1, last = -1;
        if (full) {
            for (int word = 0; word < kWords; ++word) DrawPlaneWord(surface, layout, word, y, now[word]);
            std::memcpy(was, now, kWords * 4);
            first = 0;
            last = kAreaW - 1;
        } else if (card.RowVersion(y) != seen && doubled) {
            auto* row0 = static_cast<Uint8*>(surface->pixels) + (layout.top + 2 * y) * surface->pitch + layout.left * 4;
            DrawDoubledRow(row0, surface->pitch, now, was, first, last);
        } else if (card.RowVersion(y) != seen) {
            for (int word = 0; word < kWords; ++word) {
                if (now[word] == was[word]) continue;
                const std::uint8_t differ = Differing(now[word], was[word]);
                if (first < 0) first = 8 * word + std::countl_zero(differ);
                last = 8 * word + 7 - std::countr_zero(differ);
                DrawPlaneWord(surface, layout, word, y, now[word]);
                was[word] = now[word];
            }
        }
        seen = card.RowVersion(y);
        if (first < 0) {
            if (bandTop >= 0) AddPlaneBand(surface, layout, x0, x1, bandTop, y - 1);
            bandTop = -1;
        } else if (bandTop < 0) {
            bandTop = y;
            x0 = first;
            x1 = last;
        } else {
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
        }
    }
    if (bandTop >= 0) AddPlaneBand(surface, layout, x0, x1, bandTop, kAreaH - 1);
#ifdef __SSE2__
    if (streamed_) _mm_sfence();  // the streamed stores reach memory before the server reads it
    streamed_ = false;
#endif
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    havePlanes_ = true;
    if (full) rects_.assign(1, SDL_Rect{0, 0, surface->w, surface->h});
    return rects_;
}

void WindowPicture::AddPlaneBand(SDL_Surface* surface, const ScreenLayout& layout, int x0, int x1, int y0, int y1) {
    changed_.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    const int s = layout.scale;
    const SDL_Rect band{layout.left + x0 * s, layout.top + y0 * s, (x1 - x0 + 1) * s, (y1 - y0 + 1) * s};
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    SDL_Rect visible{};
    if (SDL_IntersectRect(&band, &whole, &visible)) rects_.push_back(visible);
}

// The words of a picture row that differ from `was` (which becomes the row),
// each as sixteen pixels on both window rows from row0 on; first and last
// become the first and last changed picture columns, or stay -1.
void WindowPicture::DrawDoubledRow(Uint8* row0, int pitch, const std::uint32_t* now, std::uint32_t* was, int& first,
                                   int& last) {
    Uint8* row1 = row0 + pitch;
    const bool stream = Streamable(row0, pitch);
    for (int word = 0; word < machine::Vga::kBytesPerRow; ++word) {
        const std::uint32_t planes = now[word];
        if (planes == was[word]) continue;
        const std::uint8_t differ = Differing(planes, was[word]);
        if (first < 0) first = 8 * word + std::countl_zero(differ);
        last = 8 * word + 7 - std::countr_zero(differ);
        was[word] = planes;
        DrawDoubledWord(row0 + 64 * word, row1 + 64 * word, Indices(planes), stream);
    }
}

// Eight pixels by their colour indices (pixel k in nibble k) as sixteen on
// each of two window rows.
void WindowPicture::DrawDoubledWord(Uint8* out0, Uint8* out1, std::uint32_t indices, bool stream) {
#ifdef __SSE2__
    if (stream) {
        for (int pair = 0; pair < 4; ++pair) {
            const __m128i v =
                _mm_load_si128(reinterpret_cast<const __m128i*>(doubledPairs_[(indices >> (8 * pair)) & 0xFFu].data()));
            _mm_stream_si128(reinterpret_cast<__m128i*>(out0 + 16 * pair), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(out1 + 16 * pair), v);
        }
        streamed_ = true;
        return;
    }
#endif
    for (int pair = 0; pair < 4; ++pair) {
        const auto& four = doubledPairs_[(indices >> (8 * pair)) & 0xFFu];
        std::memcpy(out0 + 16 * pair, four.data(), 16);
        std::memcpy(out1 + 16 * pair, four.data(), 16);
    }
}

// The eight pixels of plane word `word` of picture row y, each a square of
// scale x scale window pixels, as far as they are in the surface.
void WindowPicture::DrawPlaneWord(SDL_Surface* surface, const ScreenLayout& layout, int word, int y,
                                  std::uint32_t planes) {
    const int s = layout.scale, bytes = surface->format->BytesPerPixel;
    const int left = layout.left + 8 * word * s, top = layout.top + y * s;
    const int x0 = std::max(left, 0), x1 = std::min(left + 8 * s, surface->w);
    const int y0 = std::max(top, 0), y1 = std::min(top + s, surface->h);
    if (x0 >= x1 || y0 >= y1) return;
    const std::uint32_t indices = Indices(planes);
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    const bool whole = x0 == left && x1 == left + 8 * s && y0 == top && y1 == top + s;
    if (bytes == 4 && s == 2 && whole) {
        Uint8* row0 = pixels + top * surface->pitch + left * 4;
        DrawDoubledWord(row0, row0 + surface->pitch, indices, Streamable(row0, surface->pitch));
        return;
    }
    std::array<Uint32, 8> value{};
    for (int k = 0; k < 8; ++k) value[static_cast<std::size_t>(k)] = planeColours_[(indices >> (4 * k)) & 0x0Fu];
    for (int wy = y0; wy < y1; ++wy) {
        Uint8* out = pixels + wy * surface->pitch + x0 * bytes;
        if (bytes == 4 && whole) {
            auto* target = reinterpret_cast<Uint32*>(out);  // surfaces of 4-byte pixels are 4-byte aligned
            for (int k = 0; k < 8; ++k) std::fill_n(target + k * s, s, value[static_cast<std::size_t>(k)]);
            continue;
        }
        for (int wx = x0; wx < x1; ++wx, out += bytes) {
            const Uint32 v = value[static_cast<std::size_t>((wx - left) / s)];
            if (bytes == 4) {
                std::memcpy(out, &v, 4);
            } else {
                Store(out, v, bytes);
            }
        }
    }
}

}  // namespace host
