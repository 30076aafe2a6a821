#include "host/sdl/window_presenter.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {
constexpr int kW = machine::Vga::kWidth, kH = machine::Vga::kHeight;
}

bool OpenWindow(const Options& options, const char* title, SdlWindow& w) {
    SDL_Rect usable{0, 0, kW, kH + 40};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    const int scale = options.scale.value_or(DefaultScale(usable.w, usable.h));
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kW * scale, kH * scale, flags);
    if (!w.window) return false;
    SDL_SetWindowMinimumSize(w.window, kW, kH);
    // On a local X server the changed rows go to it in shared memory, with no
    // wait; elsewhere through SDL's window surface. On X11 that is a
    // shared-memory surface too; the OpenGL stand-in SDL would use uploads and
    // draws every pixel each frame, which without a graphics card is most of a
    // core. Nothing here waits for vertical sync, so a present never holds the
    // machine up.
    w.shared = SharedSurface::Open(w.window);
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return w.shared || SDL_GetWindowSurface(w.window) != nullptr;
}

WindowPresenter::WindowPresenter(SdlWindow& window, SteadyClock& clock, HostCounters& counters, LatencyProbe& probe,
                                 bool& eventsRead)
    : window_(window), clock_(clock), counters_(counters), probe_(probe), eventsRead_(eventsRead) {
    UpdateRefreshRate();
    Resized();
}

void WindowPresenter::PresentIfDue(machine::Machine& machine, machine::Nanoseconds now, bool drawn) {
    const machine::Monitor& monitor = machine.ShownPicture();
    const bool graphics = machine.Video().InGraphicsMode();
    if (!graphics) overlay_.Clear();  // the lines are on the text screen now
    if (overlay_.TakeChange(now)) overlayChanged_ = true;
    const bool due = gate_.Due(now, monitor.Version(), drawn);
    hidden_ = (SDL_GetWindowFlags(window_.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
    if (hidden_) return;
    if (due || redraw_ || overlayChanged_) Present(monitor, graphics, now);
}

void WindowPresenter::StartOver() {
    overlay_.Clear();
    rowsKnown_ = false;
    redraw_ = true;
}

void WindowPresenter::Resized() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.window, &w, &h);
    layout_ = ScreenLayout::Fit(w, h);
    surfaceChanged_ = true;
    redraw_ = true;
}

void WindowPresenter::ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_.window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw_ = true;
    eventsRead_ = true;
}

// Converts only the rows of the picture that changed since they were last converted.
void WindowPresenter::ConvertChangedRows(const machine::Monitor& monitor, bool everything) {
    const int rows = monitor.Height();
    if (everything || !rowsKnown_ || monitor.Width() != picture_.Width() || rows != picture_.Height()) {
        monitor.RenderRgba(picture_.NextFrame(monitor.Width(), rows));
        for (int y = 0; y < rows; ++y) rowsConverted_[y] = monitor.RowVersion(y);
        rowsKnown_ = true;
        return;
    }
    for (int y = 0; y < rows;) {
        if (monitor.RowVersion(y) == rowsConverted_[y]) {
            ++y;
            continue;
        }
        const int first = y;
        for (; y < rows && monitor.RowVersion(y) != rowsConverted_[y]; ++y) rowsConverted_[y] = monitor.RowVersion(y);
        monitor.RenderRgbaRows(picture_.Frame(), first, y - 1);
        picture_.Touch(first, y - 1);
    }
}

void WindowPresenter::Present(const machine::Monitor& monitor, bool graphics, machine::Nanoseconds now) {
    const machine::Nanoseconds begin = clock_.Now();
    bool fresh = false;
    SDL_Surface* surface = DrawingSurface(fresh);
    if (!surface) return;
    const bool overlay = overlay_.Visible(now);
    // The bar gone, what it covered is drawn again.
    const bool full = surfaceChanged_ || fresh || (overlayChanged_ && !overlay);
    surfaceChanged_ = false;
    const ScreenLayout layout = ScreenLayout::Fit(surface->w, surface->h);
    if (monitor.ShowsGraphics()) {
        handOver_ = picture_.DrawPlanes(surface, layout, full, monitor.Card());
        rowsKnown_ = false;  // the frame of words went stale meanwhile
    } else {
        ConvertChangedRows(monitor, full);
        handOver_ = picture_.Draw(surface, layout, full);
    }
    if (overlay) {
        const SDL_Rect bar = overlay_.Area(layout);
        const bool covered = std::any_of(handOver_.begin(), handOver_.end(),
                                         [&](const SDL_Rect& r) { return SDL_HasIntersection(&r, &bar) == SDL_TRUE; });
        if (covered || overlayChanged_) {
            overlay_.Draw(surface, layout);
            handOver_.push_back(bar);
        }
    }
    overlayChanged_ = false;
    if (!handOver_.empty()) {
        HandOver(handOver_);
        for (const SDL_Rect& r : handOver_) counters_.handedOver += static_cast<std::int64_t>(r.w) * r.h;
        ++counters_.frames;
    } else if (redraw_) {
        const SDL_Rect whole{0, 0, surface->w, surface->h};
        HandOver({&whole, 1});  // shown again, as it was
    }
    const machine::Nanoseconds done = clock_.Now();
    counters_.presenting += done - begin;
    probe_.Presented(done, picture_);
    gate_.Presented(done, monitor.Version());
    shownGraphics_ = graphics;
    redraw_ = false;
    ++counters_.looks;
}

// The surface the next frame goes into: the shared one where there is
// one; `fresh` if what it holds is not the last frame.
SDL_Surface* WindowPresenter::DrawingSurface(bool& fresh) {
    if (window_.shared) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_.window, &w, &h);
        if (SDL_Surface* surface = window_.shared->Surface(w, h, fresh)) return surface;
        window_.shared.reset();  // no memory to share at this size: SDL's surface from now on
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window_.window);
    fresh = surface != surface_;
    surface_ = surface;
    return surface;
}

void WindowPresenter::HandOver(std::span<const SDL_Rect> rects) {
    if (window_.shared) {
        window_.shared->Put(rects);
        return;
    }
    SDL_UpdateWindowSurfaceRects(window_.window, rects.data(), static_cast<int>(rects.size()));
    eventsRead_ = true;  // the update waits for the server, reading what it sent meanwhile
}

void WindowPresenter::UpdateRefreshRate() {
    SDL_DisplayMode mode{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_.window));
    const int hz = SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    gate_.SetRefresh(machine::kSecond / hz);
}

}  // namespace host
