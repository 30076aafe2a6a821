// The browser host's own logic, natively, with a fake page: keeping machine
// time with the wall clock, handing the thread back, the order and timing of
// input, drawing only what changed, and copying files out after a save.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The native build has no library with the web host in it (its page half
// needs Emscripten); its browser-free half is compiled here.
#include "host/web/web_host.h"
#include "replay/watch.h"

#include "machine/machine.h"

namespace {

using host::WebHost;
using host::WebInput;
using machine::kMillisecond;

class FakePage : public host::Page {
public:
    double clock = 1000;     // the wall clock, ms
    double costPerCall = 0;  // how far the wall clock moves between two looks at it
    double stallAt = -1;     // a sleep from this wall-clock time on takes `stall` longer
    double stall = 0;
    std::vector<unsigned> sleeps;
    std::vector<double> frames;              // wall clock at each present
    std::vector<std::pair<int, int>> rows;   // the band of rows each present handed over
    std::vector<std::pair<int, int>> sizes;  // the picture's size at each present
    int persists = 0;
    std::string console;
    std::string overScreen;  // the part of `console` shown over the game's screen
    bool hidden = false;
    double hiddenFor = 0;  // how long the page stays hidden once it waits to be shown
    int waits = 0;
    std::vector<bool> keyboardWanted;
    std::vector<std::string> titles;
    std::function<void()> afterSleep;
    const machine::Machine* machine = nullptr;  // when set, the machine time of each present goes to shownAt
    std::vector<machine::Nanoseconds> shownAt;

    double Now() override {
        clock += costPerCall;
        return clock;
    }
    void Sleep(unsigned milliseconds) override {
        sleeps.push_back(milliseconds);
        clock += milliseconds;
        if (stallAt >= 0 && clock >= stallAt) {
            clock += stall;
            stallAt = -1;
        }
        if (afterSleep) afterSleep();
    }
    void Present(const std::uint32_t*, int width, int height, double, int firstRow, int lastRow) override {
        frames.push_back(clock);
        rows.emplace_back(firstRow, lastRow);
        sizes.emplace_back(width, height);
        if (machine) shownAt.push_back(machine->Now());
    }
    void Console(std::string_view utf8, bool over) override {
        console += utf8;
        if (over) overScreen += utf8;
    }
    void Speaker(double, int) override {}
    void Persist() override { ++persists; }
    bool Hidden() override { return hidden; }
    void WaitUntilShown() override {
        ++waits;
        clock += hiddenFor;
        hidden = false;
    }
    void KeyboardWanted(bool wanted) override { keyboardWanted.push_back(wanted); }
    void Title(std::string_view text) override { titles.emplace_back(text); }
};

// The longest a quiet host sleeps: to just after the timer's next tick.
constexpr machine::Nanoseconds kLongestSleepMs = 55 + WebHost::kAfterTick / kMillisecond;

struct WebRun {
    FakePage page;
    WebHost host{page};
    machine::Machine pc{machine::Settings{}, &host};
    machine::UseMachine use{pc};
    // The host's first call, which sets where machine time meets the wall clock.
    WebRun() { pc.Out(0x80, 0); }
};

TEST(WebHost, MachineTimeKeepsWithTheWallClockBySleeping) {
    WebRun run;
    const double start = run.page.clock;
    run.pc.Delay(2000);
    EXPECT_NEAR(run.page.clock - start, 2000, kLongestSleepMs + 1);
    EXPECT_GE(run.page.sleeps.size(), 2000 / kLongestSleepMs - 2)
        << "the browser gets the thread at least every quiet interval";

    // While the player acts, every few milliseconds.
    const std::size_t quietSleeps = run.page.sleeps.size();
    for (int i = 0; i < 20; ++i) {
        run.host.Queue({WebInput::Kind::MoveTo, i, i});
        run.pc.Delay(50);
    }
    EXPECT_GE(run.page.sleeps.size() - quietSleeps, 1000 / (WebHost::kSyncInterval / kMillisecond) - 5);
}

// A stalled page (hidden tab, debugger) does not make the machine race to
// catch up: the time lost is let go and the sleeping goes on.
TEST(WebHost, TimeLostInAStallIsLetGo) {
    WebRun run;
    run.page.stallAt = run.page.clock + 250;
    run.page.stall = 5000;
    run.pc.Delay(500);
    const std::size_t sleepsBefore = run.page.sleeps.size();
    const double before = run.page.clock;
    run.pc.Delay(1000);
    EXPECT_NEAR(run.page.clock - before, 1000, kLongestSleepMs + 1);
    EXPECT_GE(run.page.sleeps.size() - sleepsBefore, 1000 / kLongestSleepMs - 2);
}

// A machine slower than the wall clock never sleeps to wait, yet the page
// still gets the thread now and then.
TEST(WebHost, ASlowMachineStillHandsTheThreadBack) {
    WebRun run;
    run.page.costPerCall = 9;  // every sync interval costs more real time than it stands for
    const double start = run.page.clock;
    run.pc.Delay(2000);
    const double wall = run.page.clock - start;
    ASSERT_GT(wall, 4000);
    for (const unsigned ms : run.page.sleeps) EXPECT_EQ(ms, 0u);
    EXPECT_GE(static_cast<double>(run.page.sleeps.size()), wall / (2 * WebHost::kMaxBusyMs));
}

// A tap in one browser task (move, down, up): the program sees the pointer
// moved before the press, the button down for at least the hold time, and
// what came after the up waits for it. A press where the pointer already is
// does not wait.
TEST(WebHost, AQuickClickIsHeldAndKeepsItsOrder) {
    WebRun run;
    run.pc.Delay(20);
    run.host.Queue({WebInput::Kind::MoveTo, 100, 50});
    run.host.Queue({WebInput::Kind::Button, machine::Mouse::kLeft, 1});
    run.host.Queue({WebInput::Kind::Button, machine::Mouse::kLeft, 0});
    run.host.Queue({WebInput::Kind::MoveTo, 300, 200});
    run.host.Queue({WebInput::Kind::Key, 0x1E, 'a'});
    machine::Nanoseconds movedAt = -1, downAt = -1, upAt = -1;
    for (int i = 0; i < 400 && upAt < 0; ++i) {
        run.pc.Delay(1);
        const auto& mouse = run.pc.Rodent();
        if (movedAt < 0 && mouse.X() == 100) movedAt = run.pc.Now();
        if (downAt < 0 && mouse.Buttons() == machine::Mouse::kLeft) {
            downAt = run.pc.Now();
            EXPECT_EQ(mouse.X(), 100) << "the move before the press is made first";
        }
        if (downAt >= 0 && mouse.Buttons() == 0) upAt = run.pc.Now();
        if (upAt < 0) {
            EXPECT_FALSE(run.pc.Keys().HasKey()) << "the key typed after the click waits for it";
            if (downAt >= 0) {
                EXPECT_EQ(mouse.X(), 100);
            }
        }
    }
    ASSERT_GE(downAt, 0);
    ASSERT_GE(upAt, 0);
    EXPECT_GE(downAt - movedAt, WebHost::kPressAfterMove);
    EXPECT_LE(downAt - movedAt, WebHost::kPressAfterMove + WebHost::kSyncInterval);
    EXPECT_GE(upAt - downAt, WebHost::kButtonHold);
    run.pc.Delay(20);
    EXPECT_EQ(run.pc.Rodent().X(), 300);
    ASSERT_TRUE(run.pc.Keys().HasKey());
    EXPECT_EQ(run.pc.Keys().Take()->character, 'a');

    run.pc.Delay(100);
    run.host.Queue({WebInput::Kind::MoveTo, 300, 200});  // where it is
    run.host.Queue({WebInput::Kind::Button, machine::Mouse::kLeft, 1});
    run.pc.Delay(static_cast<int>(WebHost::kSyncInterval / kMillisecond) + 1);
    EXPECT_EQ(run.pc.Rodent().Buttons(), machine::Mouse::kLeft);
}

TEST(WebHost, DrawsWhatTheMonitorShowsOnlyWhatChangedAndAtMostEveryFrameTime) {
    WebRun run;
    run.pc.Delay(50);
    ASSERT_EQ(run.page.frames.size(), 1u) << "the text screen is drawn";
    EXPECT_EQ(run.page.sizes.back(), std::make_pair(720, 400));
    EXPECT_EQ(run.page.rows.back(), std::make_pair(0, 399));
    run.pc.TextConsole().Write("A");
    run.pc.Delay(2 * static_cast<int>(kLongestSleepMs));
    ASSERT_GE(run.page.frames.size(), 2u);
    EXPECT_LE(run.page.rows.back().second, 15) << "only the text row written to";

    machine::Registers r;
    r.ax = 0x0012;
    run.pc.Interrupt(0x10, r);
    const std::size_t textFrames = run.page.frames.size();
    run.pc.Delay(200);
    ASSERT_EQ(run.page.frames.size(), textFrames + 1) << "a screen that does not change is drawn once";
    EXPECT_EQ(run.page.sizes.back(), std::make_pair(640, 480));
    EXPECT_EQ(run.page.rows.back(), std::make_pair(0, 479)) << "a new mode's picture is drawn whole";

    run.pc.Out(0x3CE, 8);
    run.pc.Out(0x3CF, 0xFF);
    run.pc.WriteByte(0xA000, 80 * 300 + 5, 0xFF);  // row 300
    run.pc.WriteByte(0xA000, 80 * 302 + 5, 0xFF);  // row 302
    run.pc.Delay(200);
    ASSERT_EQ(run.page.frames.size(), textFrames + 2);
    EXPECT_EQ(run.page.rows.back(), std::make_pair(300, 302)) << "only the band that changed";

    run.pc.WriteByte(0xA000, 80 * 300 + 5, 0xFF);  // the same pixels again
    run.pc.Delay(200);
    EXPECT_EQ(run.page.frames.size(), textFrames + 2) << "nothing new to show";
    run.pc.WriteByte(0xA000, 80 * 200 + 5, 0xFF);
    run.pc.WriteByte(0xA000, 80 * 302 + 5, 0xFF);  // again
    run.pc.Delay(200);
    ASSERT_EQ(run.page.frames.size(), textFrames + 3);
    EXPECT_EQ(run.page.rows.back(), std::make_pair(200, 200)) << "only the row that looks different";

    // Something changes on every pass of a busy loop.
    for (int i = 0; i < 2000; ++i) {
        run.pc.Out(0x3CE, 8);
        run.pc.Out(0x3CF, 0xFF);
        run.pc.WriteByte(0xA000, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(i));
        run.pc.Delay(1);
    }
    ASSERT_GT(run.page.frames.size(), 11u);
    for (std::size_t i = 1; i < run.page.frames.size(); ++i) {
        EXPECT_GE(run.page.frames[i] - run.page.frames[i - 1], WebHost::kQuietFrameMs) << "nobody is playing";
    }

    // While input comes, at the full rate.
    const std::size_t quietFrames = run.page.frames.size();
    for (int i = 0; i < 1000; ++i) {
        if (i % 50 == 0) run.host.Queue({WebInput::Kind::MoveTo, i / 4, 100});
        run.pc.Out(0x3CE, 8);
        run.pc.Out(0x3CF, 0xFF);
        run.pc.WriteByte(0xA000, static_cast<std::uint16_t>(8000 + i), static_cast<std::uint8_t>(i));
        run.pc.Delay(1);
    }
    const std::size_t frames = run.page.frames.size() - quietFrames;
    EXPECT_GT(frames, 1000 / WebHost::kQuietFrameMs + 10);
    for (std::size_t i = quietFrames + 1; i < run.page.frames.size(); ++i) {
        EXPECT_GE(run.page.frames[i] - run.page.frames[i - 1], WebHost::kFrameMs);
    }
}

// A still screen but for a clock that counts timer ticks: one wake-up a
// tick, just after it, finds the clock's change and shows it.
TEST(WebHost, AStillScreenWithATickClockIsShownOnceATickByOneWakeUp) {
    WebRun run;
    machine::Registers r;
    r.ax = 0x0012;
    run.pc.Interrupt(0x10, r);
    run.pc.Delay(300);
    run.page.machine = &run.pc;
    const std::size_t sleepsBefore = run.page.sleeps.size();
    std::uint32_t ticks = run.pc.TickCount();
    std::vector<machine::Nanoseconds> drawnAt;
    while (drawnAt.size() < 40) {
        if (run.pc.TickCount() != ticks) {
            ticks = run.pc.TickCount();
            run.pc.Out(0x3CE, 8);
            run.pc.Out(0x3CF, 0xFF);
            run.pc.WriteByte(0xA000, 80 * 400 + 5, static_cast<std::uint8_t>(ticks));
            drawnAt.push_back(run.pc.Now());
        }
        run.pc.Delay(1);
    }
    const std::size_t wakeUps = run.page.sleeps.size() - sleepsBefore;
    EXPECT_LE(wakeUps, drawnAt.size() + 1);
    // Every tick's picture is shown, soon after it was drawn (the last one may still be to come).
    ASSERT_GE(run.page.shownAt.size(), drawnAt.size() - 1);
    for (std::size_t i = 0; i + 1 < drawnAt.size(); ++i) {
        const machine::Nanoseconds lag = run.page.shownAt[i] - drawnAt[i];
        EXPECT_GE(lag, 0) << i;
        EXPECT_LE(lag, WebHost::kAfterTick + 2 * kMillisecond) << i;
    }
}

TEST(WebHost, FilesAreCopiedOutOnceASaveIsFinished) {
    char pattern[] = "/tmp/zifron-web-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
    {
        WebRun run;
        auto& files = run.pc.Files();
        const int handle = files.Create("list.new");
        const std::uint8_t bytes[] = {1, 2, 3};
        files.Write(handle, bytes);
        run.pc.Delay(100);
        EXPECT_EQ(run.page.persists, 0) << "not while the file is open";
        files.Close(handle);
        run.pc.Delay(100);
        EXPECT_EQ(run.page.persists, 1);
        files.Rename("list.new", "list.dat");
        run.pc.Delay(100);
        EXPECT_EQ(run.page.persists, 2);
        run.pc.Delay(100);
        EXPECT_EQ(run.page.persists, 2) << "nothing new, nothing copied";
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

TEST(WebHost, ConsoleBytesBecomeUtf8LinesWithoutCarriageReturnsShownOverTheGraphicsScreen) {
    WebRun run;
    run.host.ConsoleOutput("\x84l\r\n");
    EXPECT_EQ(run.page.console, "\xC3\xA4l\n");
    EXPECT_EQ(run.page.overScreen, "") << "in a text mode the text console is what is seen";

    machine::Registers r;
    r.ax = 0x0012;
    run.pc.Interrupt(0x10, r);
    run.host.ConsoleOutput("Save failed\r\n");
    EXPECT_EQ(run.page.console, "\xC3\xA4l\nSave failed\n");
    EXPECT_EQ(run.page.overScreen, "Save failed\n");
}

// Hidden, the machine waits where it is; shown again it goes on at the pace
// of the wall clock from there, without racing to make up the hidden time.
TEST(WebHost, AHiddenPageStopsTheMachineClock) {
    WebRun run;
    run.pc.Delay(100);
    run.page.hidden = true;
    run.page.hiddenFor = 60'000;
    const machine::Nanoseconds machineBefore = run.pc.Now();
    const double wallBefore = run.page.clock;
    run.pc.Delay(static_cast<int>(kLongestSleepMs));
    EXPECT_EQ(run.page.waits, 1);
    EXPECT_LE(run.pc.Now() - machineBefore, 2 * kLongestSleepMs * kMillisecond) << "the machine stood while hidden";
    const std::size_t sleepsBefore = run.page.sleeps.size();
    run.pc.Delay(1000);
    EXPECT_NEAR(run.page.clock - wallBefore - 60'000,
                static_cast<double>((run.pc.Now() - machineBefore) / kMillisecond), kLongestSleepMs + 1)
        << "machine time and wall time agree again, less the hidden minute";
    EXPECT_GE(run.page.sleeps.size() - sleepsBefore, 1000 / kLongestSleepMs - 2) << "no racing after the pause";
}

// The page learns when the program reads the keyboard, from the machine
// alone: while it polls, and a little after the last poll.
TEST(WebHost, TellsThePageWhileTheProgramReadsTheKeyboard) {
    WebRun run;
    run.pc.Delay(100);
    EXPECT_TRUE(run.page.keyboardWanted.empty());
    machine::Registers r;
    for (int i = 0; i < 50; ++i) {
        r.ax = 0x0100;  // is a key there?
        run.pc.Interrupt(0x16, r);
        run.pc.Delay(10);
    }
    EXPECT_EQ(run.page.keyboardWanted, std::vector<bool>{true}) << "one change, however often it polls";
    run.pc.Delay(static_cast<int>(WebHost::kKeyboardPollWindow / kMillisecond) + 50);
    EXPECT_EQ(run.page.keyboardWanted, (std::vector<bool>{true, false}));

    // Waiting for a key (function 00h) reads the keyboard all along.
    run.host.Queue({WebInput::Kind::Key, 0x1C, 13});
    run.page.keyboardWanted.clear();
    r.ax = 0x0000;
    run.pc.Interrupt(0x16, r);
    EXPECT_EQ(r.ax, 0x1C0D);
    EXPECT_EQ(run.page.keyboardWanted, std::vector<bool>{true});
}

// A touch player answers a question from the on-screen keys, after thinking
// for seconds: the keys stay offered all the time the program waits.
TEST(WebHost, KeysStayOfferedWhileTheProgramWaitsSecondsForAKey) {
    WebRun run;
    run.pc.Delay(100);
    const double asked = run.page.clock;
    run.page.afterSleep = [&] {
        if (run.page.clock - asked >= 4200) run.host.Queue({WebInput::Kind::Key, 0x31, 'n'});
    };
    machine::Registers r;
    r.ax = 0x0000;
    run.pc.Interrupt(0x16, r);
    EXPECT_EQ(r.ax, 0x316E);
    EXPECT_GE(run.pc.Now(), 4200 * kMillisecond);
    EXPECT_EQ(run.page.keyboardWanted, std::vector<bool>{true}) << "not taken back during the wait";
    run.page.afterSleep = nullptr;
    run.pc.Delay(static_cast<int>(WebHost::kKeyboardPollWindow / kMillisecond) + 100);
    EXPECT_EQ(run.page.keyboardWanted, (std::vector<bool>{true, false})) << "taken back once the answer is in";
}

}  // namespace

namespace {

// A replay watched: its input reaches the machine and the player's does not;
// Space holds the machine still (the time held, however short, is not made up)
// and Esc ends the run.
TEST(WebHost, AReplayWatchedTakesOnlySpaceAndEscFromThePlayer) {
    using Watch = replay::Watch;
    replay::Replay replay;
    replay.inputs = {{300 * kMillisecond, machine::Input::Kind::MouseTo, 100, 50}};
    replay.end.at = 60'000 * kMillisecond;
    Watch watch(replay, 1.0, "ZIFRON I");
    WebRun run;
    run.host.Watching(&watch);
    ASSERT_FALSE(run.page.titles.empty());
    EXPECT_EQ(run.page.titles.back(), "ZIFRON I - replay (Space: pause, Esc: stop)");
    run.host.Queue({WebInput::Kind::MoveTo, 300, 300});
    run.host.Queue({WebInput::Kind::Key, 0x1E, 'a'});
    run.pc.Delay(1000);
    EXPECT_EQ(run.pc.Rodent().X(), 100);
    EXPECT_FALSE(run.pc.Keys().HasKey());

    run.host.Queue({WebInput::Kind::Key, 0x39, ' '});
    const double heldFrom = run.page.clock;
    run.page.afterSleep = [&run, heldFrom] {
        if (run.page.clock - heldFrom >= 200) {
            run.page.afterSleep = nullptr;
            run.host.Queue({WebInput::Kind::Key, 0x39, ' '});
        }
    };
    const machine::Nanoseconds machineFrom = run.pc.Now();
    run.pc.Delay(1000);
    EXPECT_EQ(run.page.titles.at(run.page.titles.size() - 2), "ZIFRON I - replay, paused (Space: go on, Esc: stop)");
    EXPECT_EQ(run.page.titles.back(), "ZIFRON I - replay (Space: pause, Esc: stop)");
    EXPECT_NEAR(run.page.clock - heldFrom, 1200, 110);
    EXPECT_NEAR(static_cast<double>(run.pc.Now() - machineFrom) / kMillisecond, 1000, 50);
    // Afterwards the machine keeps with the wall clock again, from where it stood.
    const double wallThen = run.page.clock;
    run.pc.Delay(500);
    EXPECT_NEAR(run.page.clock - wallThen, 500, kLongestSleepMs + 1);

    run.host.Queue({WebInput::Kind::Key, 0x01, 27});
    try {
        run.pc.Delay(100);
    } catch (const machine::ProgramEnd&) {
    }
    EXPECT_TRUE(watch.Stopped());
    EXPECT_EQ(run.pc.Inputs().back().kind, machine::Input::Kind::End);
}

}  // namespace
