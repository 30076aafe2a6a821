#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include "host/cp437.h"
#include "host/png_writer.h"
#include "host/press_handover.h"
#include "host/sdl/display_connection.h"
#include "host/sdl/host_counters.h"
#include "host/sdl/pacer.h"
#include "host/sdl/sdl_keyboard.h"
#include "host/sdl/sound_output.h"
#include "host/sdl/window_mouse.h"
#include "host/sdl/window_presenter.h"
#include "replay/watch.h"

#if defined(__SANITIZE_ADDRESS__)
// The D-Bus library SDL talks to the desktop through keeps a buffer to the end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace host {
namespace {

using machine::kMillisecond;
using machine::kSecond;
using machine::Nanoseconds;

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
bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// The window's title: the program's name, or what the replay shown says of itself.
std::string Title(const std::string& name, const replay::Watch* watch) { return watch ? watch->Title() : name; }

// Sync coordinates the parts: it keeps machine time with real time, takes the
// window's events to where they go, and has sound fed and the picture looked at.
class SdlHost final : public machine::Host {
public:
    SdlHost(const Options& options, SdlWindow& window, std::string name, replay::Watch* watch)
        : options_(options),
          name_(std::move(name)),
          watch_(watch),
          window_(window),
          clock_(EnvironmentFlag("ZIFRON_HOST_SPIN")),
          pacer_(clock_, kMaxLag),
          probe_(std::getenv("ZIFRON_LATENCY_LOG")),
          sound_(options.mute),
          presenter_(window, clock_, counters_, probe_, fetchSoon_),
          mouse_(options.mouse, window.window, handover_, fetchSoon_) {
        clock_.WakeOnInput(DisplayConnection(window.window));
    }

    Nanoseconds Sync(machine::Machine& machine) override {
        machine_ = &machine;
        ++counters_.syncs;
        const Nanoseconds at = machine.Now();
        const Nanoseconds now = pacer_.Wait(watch_ ? watch_->Paced(at) : at);
        if (!started_) {
            started_ = true;
            counters_.startReal = now;
            if (!watch_) mouse_.Start();
        }
        const bool woken = clock_.TakeInput();
        // After a sleep the display connection was watched all along; without
        // one, a look costs a system call.
        const Nanoseconds sinceFetch = now - lastFetch_;
        if (woken || fetchSoon_ || sinceFetch >= kFetchWhileWatching ||
            (!pacer_.Slept() && (sinceFetch >= kFetchAtLeastEvery || clock_.InputWaiting()))) {
            FetchEvents(machine, now);
        }
        if (!watch_) {
            Deliver(machine, now);
            mouse_.FollowProgramPlacement(machine.Rodent(), presenter_.Layout());
        }
        while (watch_ && watch_->Paused()) WaitWhilePaused(machine);
        sound_.Feed(at);
        if (sound_.SoundingSince(at)) busyUntil_ = now + kStayBusy;
        // A change the program drew and then left alone for a look's interval
        // is shown at once: no second look is needed to find it at rest.
        const machine::Monitor& shown = machine.ShownPicture();
        const bool drawn = shown.UnchangedSince(at - kQuietInterval);
        presenter_.PresentIfDue(machine, now, drawn);
        mouse_.OverGraphics(presenter_.ShowsGraphics());
        // What the present's wait for the server read, now rather than after the next sleep.
        if (fetchSoon_) {
            FetchEvents(machine, now);
            if (!watch_) Deliver(machine, now);
        }
        if (consoleWritten_) {
            std::fflush(stdout);
            consoleWritten_ = false;
        }
        counters_.lastMachine = at;
        const FrameGate& gate = presenter_.Gate();
        const std::uint64_t picture = shown.Version();
        const bool resting = (picture == lastLook_ || drawn) && !gate.Pending();
        lastLook_ = picture;
        Nanoseconds next = at + kQuietInterval;
        if (now < busyUntil_ || handover_.Waiting()) {
            next = at + kBusyInterval;
        } else if (resting || presenter_.Hidden()) {
            next = machine.NextTickAfter(at) + kAfterTick;
        } else if (gate.Pending() || gate.Drawing()) {
            next = std::max(at + kBusyInterval, pacer_.MachineFor(gate.NextLook(now, kQuietInterval)));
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
        if (machine_ && machine_->Video().InGraphicsMode()) presenter_.ConsoleOverGraphics(bytes, clock_.Now());
    }

    void Speaker(Nanoseconds at, int hz) override { sound_.Switch(at, hz); }

    // After the run: let the last sound play out, then report if asked.
    void Finish() {
        std::fflush(stdout);
        sound_.PlayOut();
        if (EnvironmentFlag("ZIFRON_HOST_STATS")) counters_.Report(clock_.Now(), pacer_, sound_.Underruns());
    }

    // The run ended with a fault: the closing lines stay in the window, the
    // cursor blinking on, until the player presses a key, clicks or closes it.
    void StayOpenUntilDismissed(const machine::Machine& pc) {
        mouse_.Free();
        // What was typed or clicked during the run is not an answer to this.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
        machine::Monitor shown(pc.Card(), pc.Video());
        const Nanoseconds start = clock_.Now();
        presenter_.StartOver();
        for (;;) {
            const Nanoseconds now = clock_.Now();
            shown.Follow(pc.Now() + (now - start));
            if (presenter_.RedrawDue() || presenter_.Due(now, shown.Version())) presenter_.Present(shown, false, now);
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, 20) == 0) continue;
            do {
                if (Dismisses(e)) return;
                if (e.type == SDL_WINDOWEVENT) {
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) presenter_.Resized();
                    presenter_.Exposed();
                }
            } while (SDL_PollEvent(&e));
        }
    }

private:
    // The player's input that is due goes to the machine.
    void Deliver(machine::Machine& machine, Nanoseconds now) {
        const machine::Mouse& mouse = machine.Rodent();
        const int x = mouse.X(), y = mouse.Y();
        handover_.Deliver(machine);
        if (mouse.X() != x || mouse.Y() != y) probe_.Input(now, mouse.X(), mouse.Y());
    }

    // A replay shown: of the player's input only Space, Esc and closing count.
    bool WatchInput(machine::Machine& machine, const SDL_Event& e) {
        if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.sym == SDLK_SPACE) {
            watch_->TogglePause();
            SDL_SetWindowTitle(window_.window, Title(name_, watch_).c_str());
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
        if (presenter_.RedrawDue()) presenter_.PresentIfDue(machine, clock_.Now());
    }

    static bool Dismisses(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT:
        case SDL_MOUSEBUTTONDOWN: return true;
        case SDL_WINDOWEVENT: return e.window.event == SDL_WINDOWEVENT_CLOSE;
        case SDL_KEYDOWN: {
            // A modifier alone is on its way to something else (Alt+Tab, say).
            const SDL_Keycode k = e.key.keysym.sym;
            const bool modifier = k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LCTRL || k == SDLK_RCTRL ||
                                  k == SDLK_LALT || k == SDLK_RALT || k == SDLK_LGUI || k == SDLK_RGUI;
            return e.key.repeat == 0 && !modifier;
        }
        default: return false;
        }
    }

    void FetchEvents(machine::Machine& machine, Nanoseconds now) {
        ++counters_.fetches;
        lastFetch_ = now;
        fetchSoon_ = false;  // before: what the events do may ask for another fetch
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            if (watch_ && WatchInput(machine, e)) continue;
            if (e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT || e.type == SDL_MOUSEMOTION ||
                e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                busyUntil_ = now + kStayBusy;
            }
            switch (e.type) {
            case SDL_QUIT: machine.RequestEnd(255); break;
            case SDL_WINDOWEVENT: WindowEvent(machine, e.window); break;
            case SDL_KEYDOWN: Key(machine, e.key.keysym); break;
            case SDL_TEXTINPUT:
                for (const machine::KeyStroke stroke : keys_.Text(e.text.text)) handover_.Key(stroke);
                break;
            case SDL_MOUSEMOTION: mouse_.Motion(e.motion, presenter_.Layout()); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: mouse_.Button(e.button); break;
            default: break;
            }
        }
    }

    void WindowEvent(machine::Machine& machine, const SDL_WindowEvent& e) {
        switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE: machine.RequestEnd(255); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: presenter_.Resized(); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: presenter_.Exposed(); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: presenter_.DisplayChanged(); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: mouse_.Release(machine); break;
        default: break;
        }
    }

    void Key(machine::Machine& machine, const SDL_Keysym& key) {
        const KeyAction action = keys_.KeyDown(key);
        switch (action.kind) {
        case KeyAction::Kind::Key: handover_.Key(action.stroke); break;
        case KeyAction::Kind::Break: handover_.Break(); break;
        case KeyAction::Kind::ToggleFullscreen: presenter_.ToggleFullscreen(); break;
        case KeyAction::Kind::Screenshot: Screenshot(machine); break;
        case KeyAction::Kind::ReleaseMouse: mouse_.Release(machine); break;
        case KeyAction::Kind::None: break;
        }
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

    const Options& options_;
    std::string name_;
    replay::Watch* watch_;
    SdlWindow& window_;
    SteadyClock clock_;
    Pacer pacer_;
    HostCounters counters_;
    LatencyProbe probe_;
    // Set where the display library has read events that only a fetch shows.
    bool fetchSoon_ = true;
    SoundOutput sound_;
    WindowPresenter presenter_;
    PressHandover handover_;
    WindowMouse mouse_;
    KeyTranslator keys_;
    machine::Machine* machine_ = nullptr;
    bool started_ = false;
    Nanoseconds busyUntil_ = 0;
    Nanoseconds lastFetch_ = 0;
    bool consoleWritten_ = false;
    std::uint64_t lastLook_ = 0;  // the picture's version at the last look
    int screenshotNumber_ = 0;
};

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

int RunWindowed(const Options& options, const machine::Settings& settings, const ProgramEntry& program,
                const EndOfRun& endOfRun, const std::string& name, replay::Watch* watch) {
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
        if (!OpenWindow(options, Title(name, watch).c_str(), window)) {
            std::fprintf(stderr, "zifron: cannot open a window (%s); use --headless --script FILE to run without one\n",
                         SDL_GetError());
        } else {
            SdlHost sdlHost(options, window, name, watch);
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
