// The picture in the window: which frames to show and when, the rows of the
// machine's picture converted for it, the console bar over it, and the hand-
// over to the display, through memory shared with a local X server or SDL's
// window surface.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/options.h"
#include "host/sdl/console_overlay.h"
#include "host/sdl/frame_gate.h"
#include "host/sdl/host_counters.h"
#include "host/sdl/pacer.h"
#include "host/sdl/screen_layout.h"
#include "host/sdl/shared_surface.h"
#include "host/sdl/window_picture.h"
#include "machine/machine.h"

namespace host {

struct SdlWindow {
    SDL_Window* window = nullptr;
    std::unique_ptr<SharedSurface> shared;  // else SDL's own window surface
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow() {
        shared.reset();  // it draws into the window: first
        if (window) SDL_DestroyWindow(window);
    }
};

// False if no window could be opened (SDL_GetError says why).
bool OpenWindow(const Options& options, const char* title, SdlWindow& w);

class WindowPresenter {
public:
    // `eventsRead` is set whenever a hand-over waited for the server and so
    // read events that only a fetch shows.
    WindowPresenter(SdlWindow& window, SteadyClock& clock, HostCounters& counters, LatencyProbe& probe,
                    bool& eventsRead);

    // Looks at the machine's picture at wall-clock `now` and shows it if due.
    // `drawn`: the picture is known to have rested since its last change.
    void PresentIfDue(machine::Machine& machine, machine::Nanoseconds now, bool drawn = false);
    // Shows `monitor` now; `graphics`: the graphics screen, which the
    // program draws its own pointer on.
    void Present(const machine::Monitor& monitor, bool graphics, machine::Nanoseconds now);

    // Console bytes the program wrote while the graphics screen shows.
    void ConsoleOverGraphics(std::string_view bytes, machine::Nanoseconds now) { overlay_.Add(bytes, now); }
    // From now on a picture not followed by the frame of rows: the bar goes, all is shown again.
    void StartOver();

    void Resized();
    void Exposed() { redraw_ = true; }
    void DisplayChanged() { UpdateRefreshRate(); }
    void ToggleFullscreen();
    // Whether all of the window is to be shown again at the next look.
    [[nodiscard]] bool RedrawDue() const { return redraw_; }
    // Whether the window was minimised or hidden at the last look.
    [[nodiscard]] bool Hidden() const { return hidden_; }
    [[nodiscard]] const FrameGate& Gate() const { return gate_; }
    // Whether the gate would show `picture` now (once per look).
    bool Due(machine::Nanoseconds now, std::uint64_t picture) { return gate_.Due(now, picture); }
    // Where the machine's screen lies in the window.
    [[nodiscard]] const ScreenLayout& Layout() const { return layout_; }
    // Whether the last frame shown was of the graphics screen.
    [[nodiscard]] bool ShowsGraphics() const { return shownGraphics_; }

private:
    void ConvertChangedRows(const machine::Monitor& monitor, bool everything);
    SDL_Surface* DrawingSurface(bool& fresh);
    void HandOver(std::span<const SDL_Rect> rects);
    void UpdateRefreshRate();

    SdlWindow& window_;
    SteadyClock& clock_;
    HostCounters& counters_;
    LatencyProbe& probe_;
    bool& eventsRead_;
    FrameGate gate_{machine::kSecond / 60};
    ScreenLayout layout_;
    ConsoleOverlay overlay_;
    bool overlayChanged_ = false;
    WindowPicture picture_;
    std::array<std::uint64_t, machine::Vga::kHeight> rowsConverted_{};  // the card's row versions last converted
    bool rowsKnown_ = false;
    std::vector<SDL_Rect> handOver_;
    SDL_Surface* surface_ = nullptr;
    bool surfaceChanged_ = true;
    bool redraw_ = true;
    bool hidden_ = false;
    bool shownGraphics_ = false;
};

}  // namespace host
