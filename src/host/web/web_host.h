// The host of the browser page: the screen goes to a canvas, the page's pointer
// and key events come in through a queue, tones go to Web Audio, and the wait
// for real time hands the thread back to the browser (the page stays alive
// while the program polls). The page itself is behind `Page`; what the page
// calls lives in web_main.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "host/press_handover.h"
#include "machine/machine.h"

namespace replay {
class Watch;
}

namespace host {

// One thing the player did on the page, in the order it happened.
struct WebInput {
    enum class Kind { MoveTo, MoveBy, Button, Key, Break };
    Kind kind = Kind::MoveTo;
    int a = 0, b = 0;  // x, y | dx, dy in mickeys | button mask, down | scan code, character
};

// What the host needs of the browser: the page's functions in the web build
// (web_main.cpp), a fake in tests.
class Page {
public:
    virtual ~Page() = default;
    // The wall clock, in milliseconds.
    virtual double Now() = 0;
    // Hands the thread to the browser for `milliseconds`, or until the player
    // hands over input, whichever comes first.
    virtual void Sleep(unsigned milliseconds) = 0;
    // The monitor's picture, `width` x `height` (640 x 480, or 720 x 400 in a
    // text mode), 0xAABBGGRR; `renderMs` is what making it cost. Rows
    // firstRow..lastRow of the picture at `pixels` changed.
    virtual void Present(const std::uint32_t* pixels, int width, int height, double renderMs, int firstRow,
                         int lastRow) = 0;
    // Text the program wrote to the console; `overScreen` while the graphics
    // screen shows, where the text console itself cannot be seen.
    virtual void Console(std::string_view utf8, bool overScreen) = 0;
    virtual void Speaker(double atMs, int hz) = 0;
    // Copies the game's directory to the browser's storage.
    virtual void Persist() = 0;
    // True while the page cannot be seen (another tab, the screen off).
    virtual bool Hidden() = 0;
    // Returns once the page is seen again; the thread is the browser's meanwhile.
    virtual void WaitUntilShown() = 0;
    // The program reads the keyboard (true) or has stopped reading it.
    virtual void KeyboardWanted(bool wanted) = 0;
    // What the page says while a replay is watched (paused or not).
    virtual void Title(std::string_view /*text*/) {}
    // The replay watched has handed over all its input and reached its end.
    virtual void ReplayEnded(const machine::Machine& /*machine*/) {}
};

class WebHost : public machine::Host {
public:
    explicit WebHost(Page& page) : page_(page) {}

    // How often the program is interrupted to deliver input and give the
    // browser its turn, in machine time, while the player acts ...
    static constexpr machine::Nanoseconds kSyncInterval = 8 * machine::kMillisecond;
    // ... and once nothing came from the player for kQuietAfterMs: fewer,
    // longer sleeps, which the page cuts short when the player acts. Each
    // wake-up costs the page about as much as the frame it draws, so a screen
    // that animates by itself is shown once a wake-up, about 21 times a
    // second; still under a timer tick, so that a clock counting ticks shows
    // every one of them.
    static constexpr machine::Nanoseconds kQuietSyncInterval = 48 * machine::kMillisecond;
    // A quiet picture at rest (unchanged since the last look, or changed and
    // then left alone for kSettled) is looked at once a timer tick, this long
    // after it: a clock that counts ticks is redrawn by then, so one wake-up
    // both finds its change and shows it.
    static constexpr machine::Nanoseconds kAfterTick = 10 * machine::kMillisecond;
    static constexpr machine::Nanoseconds kSettled = 4 * machine::kMillisecond;
    // A tap, or a click the browser hands over right behind its move, puts the
    // pointer and presses in one go, and a button may go down and up within one
    // browser task: the press hand-over spaces them out.
    static constexpr machine::Nanoseconds kButtonHold = PressHandover::kButtonHold;
    static constexpr machine::Nanoseconds kPressAfterMove = PressHandover::kPressAfterMove;
    // Further behind the wall clock than this, the machine is not made to
    // catch up (a hidden tab, a debugger): the lost time is let go.
    static constexpr double kMaxLagMs = 250;
    // The browser gets the thread back at least this often, however busy.
    static constexpr double kMaxBusyMs = 25;
    // The canvas is redrawn at most this often while the player acts (wall
    // clock, ms) ...
    static constexpr double kFrameMs = 15;
    // ... and at most this often once nothing came from the player for a
    // while (a little under the quiet interval: every quiet wake-up may draw).
    static constexpr double kQuietFrameMs = 45;
    static constexpr double kQuietAfterMs = 1000;
    // A program that asked the keyboard for a key this recently (machine time)
    // is still reading it: a loop that polls comes back well within this.
    static constexpr machine::Nanoseconds kKeyboardPollWindow = 300 * machine::kMillisecond;

    machine::Nanoseconds Sync(machine::Machine& machine) override;
    void ConsoleOutput(std::string_view bytes) override;
    void Speaker(machine::Nanoseconds at, int hz) override;

    void Queue(WebInput input) { input_.push_back(input); }
    // With a watch, the page shows a replay: its input goes to the machine and
    // the player's keys only pause (Space) and stop (Esc) it.
    void Watching(replay::Watch* watch);
    // Draws the screen now if it changed since it was last drawn.
    void Present(machine::Machine& machine);
    // Copies the files out to the browser's storage if the program changed
    // them and has none open (a save is finished only then).
    void PersistIfChanged(machine::Machine& machine);

    [[nodiscard]] std::uint64_t Frames() const { return frames_; }
    // The picture last handed to the canvas, 0xAABBGGRR, PresentedWidth() words a row.
    [[nodiscard]] std::span<const std::uint32_t> Presented() const {
        return {pixels_.data(), static_cast<std::size_t>(width_ * height_)};
    }
    [[nodiscard]] int PresentedWidth() const { return width_; }

private:
    void DeliverInput(machine::Machine& machine);
    void KeepPace(machine::Machine& machine);
    void PauseWhileHidden();
    void FollowKeyboardPolls(const machine::Machine& machine);
    void TakeWatchKeys(machine::Machine& machine);
    void WaitWhilePaused(machine::Machine& machine);

    Page& page_;
    std::deque<WebInput> input_;
    PressHandover handover_;
    bool started_ = false;
    double originMs_ = 0;  // the wall clock (page milliseconds) at machine time 0
    double lastYieldMs_ = 0;
    bool behind_ = false;  // the machine was not ahead of the wall clock at the last look
    double lastFrameMs_ = -1e9;
    double lastInputMs_ = -1e9;  // the wall clock when the player last handed something over
    std::uint64_t shownVersion_ = ~std::uint64_t{0};
    std::uint64_t lastLook_ = ~std::uint64_t{0};                           // the picture's version at the last look
    std::array<std::uint64_t, machine::Monitor::kMaxHeight> rowsShown_{};  // the picture's row versions last drawn
    int width_ = 0, height_ = 0;
    bool rowsKnown_ = false;
    std::uint64_t persistedChanges_ = 0;
    bool keyboardWanted_ = false;
    const machine::Machine* machine_ = nullptr;  // the one whose console this is, once it called
    std::uint64_t frames_ = 0;
    replay::Watch* watch_ = nullptr;
    bool replayEndTold_ = false;
    // What the page shows, and the rows just made, to hand over only those that differ.
    std::vector<std::uint32_t> pixels_ =
        std::vector<std::uint32_t>(machine::Monitor::kTextWidth * machine::Monitor::kMaxHeight);
    std::vector<std::uint32_t> made_ = pixels_;
};

}  // namespace host
