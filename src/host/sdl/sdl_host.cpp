#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/png_writer.h"
#include "host/replay/watch.h"
#include "host/sdl/console_overlay.h"
#include "host/sdl/display_connection.h"
#include "host/sdl/frame_gate.h"
#include "host/sdl/pacer.h"
#include "host/sdl/screen_layout.h"
#include "host/sdl/sdl_keyboard.h"
#include "host/sdl/shared_surface.h"
#include "host/sdl/speaker_synth.h"
#include "host/sdl/window_picture.h"

#if defined(__SANITIZE_ADDRESS__)
// The D-Bus library SDL talks to the desktop through keeps a buffer to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace host {
namespace {

using machine::kMillisecond;
using machine::kSecond;
using machine::Nanoseconds;

constexpr int kW = machine::Vga::kWidth, kH = machine::Vga::kHeight;
// How often the machine hands over: input is taken, sound made and the
// picture looked at once per millisecond of machine time while the player
// does something or the speaker sounds. While the picture changes, the next
// look comes when the frame gate can show it: one a frame while the program
// draws without pause, else one four milliseconds on to see the drawing rest.
// Once it rests, or the window is hidden, a little after each timer tick: what
// a program changes on its own mostly follows the clock, which ticks 18.2
// times a second, and input still wakes the host at once. Each wake-up of an
// idle process costs more than the look it makes.
constexpr Nanoseconds kBusyInterval = kMillisecond;
constexpr Nanoseconds kQuietInterval = 4 * kMillisecond;
constexpr Nanoseconds kAfterTick = 10 * kMillisecond;
constexpr Nanoseconds kStayBusy = 100 * kMillisecond;
// Events the display library has already read sit where the connection no
// longer shows them. The host fetches them after each of its own calls that
// waits for the server; for any other such read, at least this often, and
// while it sleeps watching the connection (which shows what is new) seldom.
// A fetch costs several system calls.
constexpr Nanoseconds kFetchAtLeastEvery = 48 * kMillisecond;
constexpr Nanoseconds kFetchWhileWatching = 250 * kMillisecond;
// Machine time may lag real time this much before it counts as a stall.
constexpr Nanoseconds kMaxLag = 3 * kMillisecond;
constexpr int kSampleRate = 48000;
constexpr int kDeviceSamples = 256;
constexpr float kVolume = 0.2f;
// The shortest press the program sees: a few passes of its slowest polling loop.
constexpr Nanoseconds kMinimumPress = 50 * kMillisecond;

bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// The time from a mouse event to the first presented frame that changed
// near where the event put the mouse: the frame with the moved pointer.
class LatencyProbe {
public:
    // One line per sample, in microseconds, written as it is taken.
    explicit LatencyProbe(const char* path) : file_(path && *path ? std::fopen(path, "w") : nullptr) {}
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;
    ~LatencyProbe() {
        if (file_) std::fclose(file_);
    }
    // The mouse is now at (x, y) on the screen.
    void Input(Nanoseconds at, int x, int y) {
        if (!file_ || (pending_ && x == x_ && y == y_)) return;
        if (!pending_) since_ = at;  // later events before the frame wait less: the first counts
        pending_ = true;
        x_ = x;
        y_ = y;
    }
    void Presented(Nanoseconds at, const WindowPicture& picture) {
        if (!pending_ || !picture.ChangedNear(x_, y_, 4)) return;
        std::fprintf(file_, "%lld\n", static_cast<long long>((at - since_) / 1000));
        std::fflush(file_);
        pending_ = false;
    }

private:
    std::FILE* file_;
    bool pending_ = false;
    Nanoseconds since_ = 0;
    int x_ = 0, y_ = 0;
};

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

struct SdlAudio {
    SDL_AudioDeviceID device = 0;
    int rate = kSampleRate;
    int deviceSamples = kDeviceSamples;
    SdlAudio() = default;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
    ~SdlAudio() {
        if (device) SDL_CloseAudioDevice(device);
    }
};

class SdlHost final : public machine::Host {
public:
    SdlHost(const Options& options, SdlWindow& window, SdlAudio& audio, replay::Watch* watch)
        : options_(options),
          watch_(watch),
          window_(window),
          audio_(audio),
          clock_(EnvironmentFlag("ZIFRON_HOST_SPIN")),
          pacer_(clock_, kMaxLag),
          probe_(std::getenv("ZIFRON_LATENCY_LOG")),
          synth_(audio.rate, kVolume) {
        UpdateRefreshRate();
        UpdateLayout();
        clock_.WakeOnInput(DisplayConnection(window.window));
    }

    Nanoseconds Sync(machine::Machine& machine) override {
        machine_ = &machine;
        ++syncs_;
        const Nanoseconds at = machine.Now();
        const Nanoseconds now = pacer_.Wait(watch_ ? watch_->Paced(at) : at);
        if (!started_) {
            started_ = true;
            startReal_ = now;
            if (options_.mouse == MouseMode::Capture && !watch_) Capture();
        }
        if (!watch_) ReleaseDueButtons(machine);
        const bool woken = clock_.TakeInput();
        // After a sleep the display connection was watched all along; without
        // one, a look costs a system call.
        const Nanoseconds sinceFetch = now - lastFetch_;
        if (woken || fetchSoon_ || sinceFetch >= kFetchWhileWatching ||
            (!pacer_.Slept() && (sinceFetch >= kFetchAtLeastEvery || clock_.InputWaiting()))) {
            FetchEvents(machine, now);
        }
        if (!watch_) FollowProgramPlacement(machine);
        while (watch_ && watch_->Paused()) WaitWhilePaused(machine);
        FeedAudio(at);
        if (audio_.device && !synth_.QuietSince(at)) busyUntil_ = now + kStayBusy;
        // A change the program drew and then left alone for a look's interval
        // is shown at once: no second look is needed to find it at rest.
        const machine::Monitor& shown = machine.ShownPicture();
        const bool drawn = shown.UnchangedSince(at - kQuietInterval);
        PresentIfDue(machine, now, drawn);
        // What the present's wait for the server read, now rather than after the next sleep.
        if (fetchSoon_) FetchEvents(machine, now);
        if (consoleWritten_) {
            std::fflush(stdout);
            consoleWritten_ = false;
        }
        lastMachine_ = at;
        const std::uint64_t picture = shown.Version();
        const bool resting = (picture == lastLook_ || drawn) && !gate_.Pending();
        lastLook_ = picture;
        Nanoseconds next = at + kQuietInterval;
        if (now < busyUntil_) {
            next = at + kBusyInterval;
        } else if (resting || hidden_) {
            next = machine.NextTickAfter(at) + kAfterTick;
        } else if (gate_.Pending() || gate_.Drawing()) {
            next = std::max(at + kBusyInterval, pacer_.MachineFor(gate_.NextLook(now, kQuietInterval)));
        }
        return watch_ ? std::min(next, watch_->Feed(machine)) : next;
    }

    void ConsoleOutput(std::string_view bytes) override {
        if (options_.consoleCp437) {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        } else {
            // A terminal ends its lines with LF alone.
            std::string text = Cp437ToUtf8(bytes);
            std::erase(text, '\r');
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        consoleWritten_ = true;
        if (machine_ && machine_->Video().InGraphicsMode()) overlay_.Add(bytes, clock_.Now());
    }

    void Speaker(Nanoseconds at, int hz) override {
        if (audio_.device) synth_.Switch(at, hz);
    }

    // After the run: let the last sound play out, then report if asked.
    void Finish() {
        std::fflush(stdout);
        if (audio_.device) {
            FeedAudio(synth_.RenderedUntil() + 20 * kMillisecond);
            for (int i = 0; i < 50 && SDL_GetQueuedAudioSize(audio_.device) > 0; ++i) SDL_Delay(5);
        }
        if (EnvironmentFlag("ZIFRON_HOST_STATS")) {
            const double real = static_cast<double>(clock_.Now() - startReal_) / 1e9;
            std::fprintf(stderr,
                         "zifron: host: %.3f s real, %.3f s machine, %d frames presented of %d looked at "
                         "(%.3f ms each, %.0f window pixels handed over each), %d hand-overs, %d event fetches, "
                         "%d stalls (%.1f ms lost), %d audio underruns\n",
                         real, static_cast<double>(lastMachine_) / 1e9, frames_, looks_,
                         looks_ ? static_cast<double>(presenting_) / 1e6 / looks_ : 0.0,
                         frames_ ? static_cast<double>(handedOver_) / frames_ : 0.0, syncs_, fetches_, pacer_.Stalls(),
                         static_cast<double>(pacer_.TimeLost()) / 1e6, underruns_);
        }
    }

    // The run ended with a fault: the closing lines stay in the window, the
    // cursor blinking on, until the player presses a key, clicks or closes it.
    void StayOpenUntilDismissed(const machine::Machine& pc) {
        if (captured_) {
            SDL_SetRelativeMouseMode(SDL_FALSE);
            captured_ = false;
        }
        SDL_ShowCursor(SDL_ENABLE);
        // What was typed or clicked during the run is not an answer to this.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
        machine::Monitor shown(pc.Card(), pc.Video());
        const Nanoseconds start = clock_.Now();
        overlay_.Clear();
        rowsKnown_ = false;
        redraw_ = true;
        for (;;) {
            const Nanoseconds now = clock_.Now();
            shown.Follow(pc.Now() + (now - start));
            if (redraw_ || gate_.Due(now, shown.Version())) Present(shown, false, now);
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 20) == 0) continue;
            do {
                if (Dismisses(e)) return;
                if (e.type == SDL_WINDOWEVENT) {
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        UpdateLayout();
                        surfaceChanged_ = true;
                    }
                    redraw_ = true;
                }
            } while (SDL_PollEvent(&e));
        }
    }

private:
    // A replay shown: of the player's input only Space, Esc and closing count.
    bool WatchInput(machine::Machine& machine, const SDL_Event& e) {
        if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.sym == SDLK_SPACE) {
            watch_->TogglePause();
            SDL_SetWindowTitle(window_.window, watch_->Title());
        } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
            watch_->Stop(machine);
        }
        return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEMOTION ||
               e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEWHEEL;
    }

    void WaitWhilePaused(machine::Machine& machine) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 50) == 0) return;
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
            watch_->Stop(machine);
            watch_->TogglePause();
            return;
        }
        if (e.type == SDL_WINDOWEVENT) WindowEvent(machine, e.window);
        if (WatchInput(machine, e) && !watch_->Paused()) return;
        if (redraw_) PresentIfDue(machine, clock_.Now());
    }

    static bool Dismisses(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
        case SDL_MOUSEBUTTONDOWN:
            return true;
        case SDL_WINDOWEVENT:
            return e.window.event == SDL_WINDOWEVENT_CLOSE;
        case SDL_KEYDOWN: {
            // A modifier alone is on its way to something else (Alt+Tab, say).
            const SDL_Keycode k = e.key.keysym.sym;
            const bool modifier = k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LCTRL || k == SDLK_RCTRL ||
                                  k == SDLK_LALT || k == SDLK_RALT || k == SDLK_LGUI || k == SDLK_RGUI;
            return e.key.repeat == 0 && !modifier;
        }
        default:
            return false;
        }
    }

    void FetchEvents(machine::Machine& machine, Nanoseconds now) {
        ++fetches_;
        lastFetch_ = now;
        fetchSoon_ = false;  // before: what the events do may ask for another fetch
        HandleEvents(machine, now);
    }

    void HandleEvents(machine::Machine& machine, Nanoseconds now) {
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            if (watch_ && WatchInput(machine, e)) continue;
            if (e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEMOTION ||
                e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                busyUntil_ = now + kStayBusy;
            }
            switch (e.type) {
            case SDL_QUIT:
                machine.RequestEnd(255);
                break;
            case SDL_WINDOWEVENT:
                WindowEvent(machine, e.window);
                break;
            case SDL_KEYDOWN:
                Key(machine, e.key.keysym);
                break;
            case SDL_TEXTINPUT:
                for (const machine::KeyStroke stroke : keys_.Text(e.text.text)) machine.KeyPress(stroke);
                break;
            case SDL_MOUSEMOTION:
                Motion(machine, e.motion, now);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                Button(machine, e.button);
                break;
            default:
                break;
            }
        }
    }

    void WindowEvent(machine::Machine& machine, const SDL_WindowEvent& e) {
        switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE:
            machine.RequestEnd(255);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            UpdateLayout();
            surfaceChanged_ = true;
            redraw_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            redraw_ = true;
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            UpdateRefreshRate();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Release(machine);
            break;
        default:
            break;
        }
    }

    void Key(machine::Machine& machine, const SDL_Keysym& key) {
        const KeyAction action = keys_.KeyDown(key);
        switch (action.kind) {
        case KeyAction::Kind::Key:
            machine.KeyPress(action.stroke);
            break;
        case KeyAction::Kind::Break:
            machine.KeyBreak();
            break;
        case KeyAction::Kind::ToggleFullscreen: {
            const bool full = (SDL_GetWindowFlags(window_.window) & SDL_WINDOW_FULLSCREEN) != 0;
            SDL_SetWindowFullscreen(window_.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            redraw_ = true;
            fetchSoon_ = true;
            break;
        }
        case KeyAction::Kind::Screenshot:
            Screenshot(machine);
            break;
        case KeyAction::Kind::ReleaseMouse:
            Release(machine);
            break;
        case KeyAction::Kind::None:
            break;
        }
    }

    void Motion(machine::Machine& machine, const SDL_MouseMotionEvent& e, Nanoseconds now) {
        if (options_.mouse == MouseMode::Capture) {
            if (!captured_) return;
            machine.MouseBy(e.xrel, e.yrel);
        } else {
            int x = 0, y = 0;
            windowLayout_.ScreenPixelAt(e.x, e.y, x, y);
            machine.MouseTo(x, y);
        }
        probe_.Input(now, machine.Rodent().X(), machine.Rodent().Y());
    }

    void Button(machine::Machine& machine, const SDL_MouseButtonEvent& e) {
        int button = 0;
        if (e.button == SDL_BUTTON_LEFT) button = machine::Mouse::kLeft;
        if (e.button == SDL_BUTTON_RIGHT) button = machine::Mouse::kRight;
        if (e.button == SDL_BUTTON_MIDDLE) button = machine::Mouse::kMiddle;
        if (button == 0) return;
        const bool down = e.state == SDL_PRESSED;
        if (options_.mouse == MouseMode::Capture && !captured_) {
            // The click that takes the mouse back is not the program's.
            if (down) Capture();
            return;
        }
        // A tap can press and release within one hand-over; the program polls
        // the buttons, so a press stays down long enough to be seen.
        Held& held = held_[ButtonSlot(button)];
        if (down) {
            held.since = machine.Now();
            held.releaseDue = false;
            machine.MouseButton(button, true);
        } else if (machine.Now() - held.since < kMinimumPress) {
            held.releaseDue = true;
        } else {
            machine.MouseButton(button, false);
        }
    }

    void ReleaseDueButtons(machine::Machine& machine) {
        for (int slot = 0; slot < 3; ++slot) {
            Held& held = held_[slot];
            if (held.releaseDue && machine.Now() - held.since >= kMinimumPress) {
                held.releaseDue = false;
                machine.MouseButton(1 << slot, false);
            }
        }
    }

    static int ButtonSlot(int button) {
        return button == machine::Mouse::kLeft ? 0 : button == machine::Mouse::kRight ? 1 : 2;
    }

    void Capture() {
        captured_ = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
        fetchSoon_ = true;
    }

    void Release(machine::Machine& machine) {
        if (options_.mouse != MouseMode::Capture || !captured_) return;
        SDL_SetRelativeMouseMode(SDL_FALSE);
        captured_ = false;
        fetchSoon_ = true;
        // Buttons held while the mouse leaves would stay down for the program.
        for (int slot = 0; slot < 3; ++slot) {
            if (machine.Rodent().Buttons() & (1 << slot)) machine.MouseButton(1 << slot, false);
            held_[slot].releaseDue = false;
        }
    }

    // Seamless: the system pointer is the mouse, so it goes where the program puts it.
    void FollowProgramPlacement(machine::Machine& machine) {
        const auto& mouse = machine.Rodent();
        if (options_.mouse != MouseMode::Seamless || mouse.ProgramPlacements() == placements_) return;
        placements_ = mouse.ProgramPlacements();
        if (SDL_GetMouseFocus() != window_.window) return;
        SDL_FlushEvent(SDL_MOUSEMOTION);  // motion from before the placement is stale
        int x = 0, y = 0;
        windowLayout_.WindowPointOf(mouse.X(), mouse.Y(), x, y);
        SDL_WarpMouseInWindow(window_.window, x, y);
        fetchSoon_ = true;
    }

    void FeedAudio(Nanoseconds until) {
        if (!audio_.device) return;
        const Nanoseconds from = synth_.RenderedUntil();
        chunk_.clear();
        synth_.Render(until, chunk_);
        const auto queued = static_cast<int>(SDL_GetQueuedAudioSize(audio_.device) / sizeof(float));
        if (queued == 0 && playing_ && !synth_.QuietSince(from)) ++underruns_;
        // Keep two device buffers queued: enough to ride out a late hand-over,
        // little enough to stay within a frame of the picture. Only silence is
        // added or left out for that, so tones keep their lengths.
        const int target = 2 * audio_.deviceSamples;
        const auto size = static_cast<int>(chunk_.size());
        if (synth_.QuietSince(from)) {
            if (queued + size < target) {
                chunk_.insert(chunk_.begin(), static_cast<std::size_t>(target - queued - size), 0.0f);
            }
            if (queued > 2 * target) chunk_.resize(static_cast<std::size_t>(std::max(0, size - (queued - target))));
        }
        if (!chunk_.empty()) {
            SDL_QueueAudio(audio_.device, chunk_.data(), static_cast<Uint32>(chunk_.size() * sizeof(float)));
            playing_ = true;
        }
    }

    void PresentIfDue(machine::Machine& machine, Nanoseconds now, bool drawn = false) {
        const machine::Monitor& monitor = machine.ShownPicture();
        const bool graphics = machine.Video().InGraphicsMode();
        if (!graphics) overlay_.Clear();  // the lines are on the text screen now
        if (overlay_.TakeChange(now)) overlayChanged_ = true;
        const bool due = gate_.Due(now, monitor.Version(), drawn);
        hidden_ = (SDL_GetWindowFlags(window_.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
        if (hidden_) return;
        if (due || redraw_ || overlayChanged_) Present(monitor, graphics, now);
    }

    // Converts only the rows of the picture that changed since they were last converted.
    void ConvertChangedRows(const machine::Monitor& monitor, bool everything) {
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
            for (; y < rows && monitor.RowVersion(y) != rowsConverted_[y]; ++y) {
                rowsConverted_[y] = monitor.RowVersion(y);
            }
            monitor.RenderRgbaRows(picture_.Frame(), first, y - 1);
            picture_.Touch(first, y - 1);
        }
    }

    void Present(const machine::Monitor& monitor, bool graphics, Nanoseconds now) {
        const Nanoseconds begin = clock_.Now();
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
            const bool covered = std::any_of(handOver_.begin(), handOver_.end(), [&](const SDL_Rect& r) {
                return SDL_HasIntersection(&r, &bar) == SDL_TRUE;
            });
            if (covered || overlayChanged_) {
                overlay_.Draw(surface, layout);
                handOver_.push_back(bar);
            }
        }
        overlayChanged_ = false;
        if (!handOver_.empty()) {
            HandOver(handOver_);
            for (const SDL_Rect& r : handOver_) handedOver_ += static_cast<std::int64_t>(r.w) * r.h;
            ++frames_;
        } else if (redraw_) {
            const SDL_Rect whole{0, 0, surface->w, surface->h};
            HandOver({&whole, 1});  // shown again, as it was
        }
        const Nanoseconds done = clock_.Now();
        presenting_ += done - begin;
        probe_.Presented(done, picture_);
        if (options_.mouse == MouseMode::Seamless && graphics != shownGraphics_) {
            // The program draws its own pointer on the graphics screen.
            SDL_ShowCursor(graphics ? SDL_DISABLE : SDL_ENABLE);
        }
        gate_.Presented(done, monitor.Version());
        shownGraphics_ = graphics;
        redraw_ = false;
        ++looks_;
    }

    // The surface the next frame goes into: the shared one where there is
    // one; `fresh` if what it holds is not the last frame.
    SDL_Surface* DrawingSurface(bool& fresh) {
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

    void HandOver(std::span<const SDL_Rect> rects) {
        if (window_.shared) {
            window_.shared->Put(rects);
            return;
        }
        SDL_UpdateWindowSurfaceRects(window_.window, rects.data(), static_cast<int>(rects.size()));
        fetchSoon_ = true;  // the update waits for the server, reading what it sent meanwhile
    }

    void Screenshot(machine::Machine& machine) {
        std::string name;
        do {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "zifron-%04d.png", ++screenshotNumber_);
            name = buffer;
        } while (std::filesystem::exists(name));
        std::string error;
        if (WritePng(machine.ShownPicture(), name, error)) {
            std::fprintf(stderr, "zifron: saved %s\n", name.c_str());
        } else {
            std::fprintf(stderr, "zifron: %s\n", error.c_str());
        }
    }

    void UpdateLayout() {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_.window, &w, &h);
        windowLayout_ = ScreenLayout::Fit(w, h);
    }

    void UpdateRefreshRate() {
        SDL_DisplayMode mode{};
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window_.window));
        const int hz = SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
        gate_.SetRefresh(kSecond / hz);
    }

    const Options& options_;
    replay::Watch* watch_;
    SdlWindow& window_;
    SdlAudio& audio_;
    SteadyClock clock_;
    Pacer pacer_;
    LatencyProbe probe_;
    KeyTranslator keys_;
    SpeakerSynth synth_;
    std::vector<float> chunk_;
    ScreenLayout windowLayout_;
    bool started_ = false;
    Nanoseconds busyUntil_ = 0;
    Nanoseconds lastFetch_ = 0;
    bool fetchSoon_ = true;
    Nanoseconds startReal_ = 0;
    Nanoseconds lastMachine_ = 0;
    bool consoleWritten_ = false;
    bool captured_ = false;
    struct Held {
        Nanoseconds since = 0;
        bool releaseDue = false;
    };
    std::array<Held, 3> held_{};
    std::uint64_t placements_ = 0;
    bool playing_ = false;
    int underruns_ = 0;
    FrameGate gate_{kSecond / 60};
    machine::Machine* machine_ = nullptr;
    ConsoleOverlay overlay_;
    bool overlayChanged_ = false;
    std::vector<SDL_Rect> handOver_;
    std::int64_t handedOver_ = 0;
    std::uint64_t lastLook_ = 0;  // the picture's version at the last hand-over
    int syncs_ = 0;
    int fetches_ = 0;
    bool shownGraphics_ = false;
    bool redraw_ = true;
    bool hidden_ = false;
    int frames_ = 0;
    int looks_ = 0;
    WindowPicture picture_;
    std::array<std::uint64_t, machine::Vga::kHeight> rowsConverted_{};  // the card's row versions last converted
    bool rowsKnown_ = false;
    SDL_Surface* surface_ = nullptr;
    bool surfaceChanged_ = true;
    Nanoseconds presenting_ = 0;
    int screenshotNumber_ = 0;
};

bool OpenWindow(const Options& options, SdlWindow& w) {
    SDL_Rect usable{0, 0, kW, kH + 40};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    const int scale = options.scale.value_or(DefaultScale(usable.w, usable.h));
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w.window =
        SDL_CreateWindow("ZIFRON I", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kW * scale, kH * scale, flags);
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

void OpenAudio(SdlAudio& audio) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "zifron: no sound (%s)\n", SDL_GetError());
        return;
    }
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = kDeviceSamples;
    SDL_AudioSpec have{};
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!audio.device) {
        std::fprintf(stderr, "zifron: no sound (%s)\n", SDL_GetError());
        return;
    }
    audio.rate = have.freq;
    audio.deviceSamples = have.samples > 0 ? have.samples : kDeviceSamples;
    SDL_PauseAudioDevice(audio.device, 0);
}

// Without a display SDL would try the Wayland library, which complains on its
// own; unless a driver is asked for by name, that answer is known beforehand.
bool DisplayMayBeThere() {
    if (std::getenv("SDL_VIDEODRIVER")) return true;
#ifdef __linux__
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!set("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

// SDL falls back to drivers that show nothing; take them only when asked for.
bool OnlyAnInvisibleDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return true;
    const bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
    return invisible && !std::getenv("SDL_VIDEODRIVER");
}

}  // namespace

machine::Nanoseconds LocalTimeOfDay() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * kSecond + ts.tv_nsec;
}

int RunWindowed(const Options& options, const machine::Settings& settings, const ProgramEntry& program,
                const EndOfRun& endOfRun, replay::Watch* watch) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    std::string noDisplay;
    if (!DisplayMayBeThere()) {
        noDisplay = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    } else if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        noDisplay = SDL_GetError();
    } else if (OnlyAnInvisibleDriver()) {
        noDisplay = std::string("only SDL's ") + SDL_GetCurrentVideoDriver() + " video driver";
        SDL_Quit();
    }
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "zifron: no display available (%s); zifron --headless --script FILE runs without one\n",
                     noDisplay.c_str());
        return 2;
    }
    int code = 2;
    {
        SdlWindow window;
        if (!OpenWindow(options, window)) {
            std::fprintf(stderr, "zifron: cannot open a window (%s); use --headless --script FILE to run without one\n",
                         SDL_GetError());
        } else {
            SdlAudio audio;
            if (!options.mute) OpenAudio(audio);
            if (watch) SDL_SetWindowTitle(window.window, watch->Title());
            SdlHost sdlHost(options, window, audio, watch);
            machine::Machine pc(settings, &sdlHost);
            machine::UseMachine use(pc);
            const int programCode = program(options.seed);
            sdlHost.Finish();
            code = endOfRun(options, pc, programCode);
            // After an orderly end, a break or a closed window the window goes
            // at once; after a fault the player gets to read why.
            if (programCode != 0 && programCode != 255) sdlHost.StayOpenUntilDismissed(pc);
        }
    }
    SDL_Quit();
    return code;
}

}  // namespace host
