#include "machine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using machine::Machine;
using machine::Registers;

Registers Call(Machine& m, std::uint8_t number, std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
               std::uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m.Interrupt(number, r);
    return r;
}

// Runs actions at given machine times and records the console.
class TimedHost : public machine::Host {
public:
    std::multimap<machine::Nanoseconds, std::function<void(Machine&)>> at;
    std::string console;

    machine::Nanoseconds Sync(Machine& m) override {
        while (!at.empty() && at.begin()->first <= m.Now()) {
            auto action = at.begin()->second;
            at.erase(at.begin());
            action(m);
        }
        return at.empty() ? m.Now() + machine::kSecond : at.begin()->first;
    }
    void ConsoleOutput(std::string_view bytes) override { console += bytes; }
};

TEST(VideoBios, ModeSetClearsTheScreenAndHomesTheCursor) {
    for (const std::uint8_t mode : {std::uint8_t{0x03}, std::uint8_t{0x07}}) {
        Machine m;
        m.Video().Text().Put('x');
        m.Video().Text().Put('\n');
        Call(m, 0x10, mode);
        EXPECT_EQ(Call(m, 0x10, 0x0F00).al(), mode);
        EXPECT_EQ(m.Video().Text().Row(0), "");
        const Registers cursor = Call(m, 0x10, 0x0300);
        EXPECT_EQ(cursor.dx, 0);
        EXPECT_EQ(cursor.cx, mode == 7 ? 0x0B0C : 0x0607);
    }
}

TEST(VideoBios, GraphicsModeClearsPlanesAndKeepsTheLastPictureAfterTextMode) {
    Machine m;
    Call(m, 0x10, 0x0012);
    m.Card().ReadMemory(0);
    m.Card().WriteMemory(0, 0xFF);
    EXPECT_EQ(Call(m, 0x10, 0x0D00, 0, 0, 0).al(), 15);
    EXPECT_EQ(Call(m, 0x10, 0x0D00, 0, 700, 0).al(), 0);  // off screen
    Call(m, 0x10, 0x0003);
    ASSERT_NE(m.Video().LastGraphicsScreen(), nullptr);
    EXPECT_EQ(m.Video().LastGraphicsScreen()->PixelIndex(0, 0), 15);
    Call(m, 0x10, 0x0012);
    EXPECT_EQ(m.Card().PixelIndex(0, 0), 0);
}

TEST(VideoBios, CursorShapeIsSetAndReadBack) {
    Machine m;
    Call(m, 0x10, 0x0100, 0, 0x2000);
    EXPECT_TRUE(m.Video().CursorHidden());
    EXPECT_EQ(Call(m, 0x10, 0x0300).cx, 0x2000);
}

TEST(VideoBios, DisplayCombinationCodeIsAMachineSetting) {
    struct Case {
        std::optional<int> code;
        std::uint8_t al, bl;
    };
    for (const Case& c : {Case{8, 0x1A, 8}, Case{7, 0x1A, 7}, Case{4, 0x1A, 4}, Case{std::nullopt, 0x00, 0}}) {
        machine::Settings s;
        s.displayCombinationCode = c.code;
        Machine m(s);
        const Registers r = Call(m, 0x10, 0x1A00);
        EXPECT_EQ(r.al(), c.al);
        EXPECT_EQ(r.bl(), c.bl);
    }
}

TEST(TextScreen, BreaksLinesWrapsAndScrolls) {
    machine::TextScreen t;
    for (const char c : std::string("ab\r\ncd")) t.Put(static_cast<std::uint8_t>(c));
    EXPECT_EQ(t.Row(0), "ab");
    EXPECT_EQ(t.Row(1), "cd");
    t.Clear();
    for (int i = 0; i < 81; ++i) t.Put('x');
    EXPECT_EQ(t.Row(0).size(), 80u);
    EXPECT_EQ(t.Row(1), "x");
    t.Clear();
    for (int row = 0; row < 26; ++row) {
        t.Put(static_cast<std::uint8_t>('A' + row));
        t.Put('\r');
        t.Put('\n');
    }
    EXPECT_EQ(t.Row(0), "C");
    EXPECT_EQ(t.Row(23), "Z");
    EXPECT_EQ(t.Row(24), "");
    EXPECT_EQ(t.CursorRow(), 24);
}

TEST(Console, StartsInModeThreeFromAGraphicsMode) {
    for (const std::uint8_t start : {std::uint8_t{0x12}, std::uint8_t{0x13}, std::uint8_t{0x04}}) {
        machine::Settings s;
        s.startMode = start;
        Machine m(s);
        m.TextConsole().Start();
        EXPECT_EQ(m.Video().Mode(), 3);
    }
    machine::Settings s;
    s.startMode = 7;
    Machine m(s);
    m.TextConsole().Start();
    EXPECT_EQ(m.Video().Mode(), 7);
}

TEST(Console, WritesCp437BytesToScreenAndHost) {
    TimedHost host;
    Machine m({}, &host);
    m.TextConsole().WriteLine("l\x84uft");
    EXPECT_EQ(host.console, "l\x84uft\r\n");
    EXPECT_EQ(m.Video().Text().Row(0), "l\x84uft");
}

TEST(Console, ExtendedKeysReadAsZeroThenScanCode) {
    Machine m;
    m.Keys().Press({0x3B, 0});
    m.Keys().Press({0x1E, 'a'});
    auto& console = m.TextConsole();
    EXPECT_TRUE(console.KeyPressed());
    EXPECT_EQ(console.ReadKey(), 0);
    EXPECT_TRUE(console.KeyPressed());
    EXPECT_EQ(console.ReadKey(), 0x3B);
    EXPECT_EQ(console.ReadKey(), 'a');
    EXPECT_FALSE(console.KeyPressed());
}

TEST(Console, BreakIsActedOnAtTheNextReadOrWrite) {
    for (const bool atWrite : {false, true}) {
        TimedHost host;
        Machine m({}, &host);
        m.Keys().Break();
        EXPECT_TRUE(m.TextConsole().KeyPressed());  // the BIOS stored an empty key with the flag
        try {
            if (atWrite) {
                m.TextConsole().Write("x");
            } else {
                m.TextConsole().ReadKey();
            }
            FAIL() << "no end";
        } catch (const machine::ProgramEnd& end) {
            EXPECT_EQ(end.code, 255);
            EXPECT_FALSE(end.fault);
        }
        EXPECT_EQ(host.console, "^C\r\n");
    }
}

TEST(Console, BreakWhileWaitingForAKeyEndsTheWait) {
    TimedHost host;
    Machine m({}, &host);
    host.at.emplace(50 * machine::kMillisecond, [](Machine& mm) { mm.Keys().Break(); });
    EXPECT_THROW(m.TextConsole().ReadKey(), machine::ProgramEnd);
    EXPECT_GE(m.Now(), 50 * machine::kMillisecond);
}

TEST(Keyboard, SixteenKeysFitAndTheSeventeenthIsDropped) {
    Machine m;
    for (int i = 0; i < 17; ++i) m.Keys().Press({0x1E, static_cast<std::uint8_t>('a' + i)});
    EXPECT_EQ(m.Keys().Count(), 16);
    std::string read;
    while (!Call(m, 0x16, 0x0100).zeroFlag) read += static_cast<char>(Call(m, 0x16, 0x0000).al());
    EXPECT_EQ(read, "abcdefghijklmnop");
}

TEST(Keyboard, StatusDoesNotRemoveAndReadWaitsForAKey) {
    TimedHost host;
    Machine m({}, &host);
    EXPECT_TRUE(Call(m, 0x16, 0x0100).zeroFlag);
    host.at.emplace(2 * machine::kSecond, [](Machine& mm) { mm.Keys().Press({0x1C, 13}); });
    const Registers r = Call(m, 0x16, 0x0000);
    EXPECT_EQ(r.ax, 0x1C0D);
    EXPECT_GE(m.Now(), 2 * machine::kSecond);
}

TEST(Keyboard, WaitingWithNobodyToTypeEndsTheRun) {
    Machine m;
    EXPECT_THROW(Call(m, 0x16, 0x0000), machine::ProgramEnd);
}

TEST(Mouse, RangesClampAndReversedBoundsAreSwapped) {
    Machine m;
    Call(m, 0x33, 0x07, 0, 5, 635);
    Call(m, 0x33, 0x08, 0, 475, 5);
    Call(m, 0x33, 0x04, 0, static_cast<std::uint16_t>(-40), 900);
    Registers r = Call(m, 0x33, 0x03);
    EXPECT_EQ(r.cx, 5);
    EXPECT_EQ(r.dx, 475);
    m.Rodent().Move(100000, -100000);
    r = Call(m, 0x33, 0x03);
    EXPECT_EQ(r.cx, 635);
    EXPECT_EQ(r.dx, 5);
    m.Rodent().Move(-2147483647 - 1, 2147483647);  // far beyond any int of pixels
    r = Call(m, 0x33, 0x03);
    EXPECT_EQ(r.cx, 5);
    EXPECT_EQ(r.dx, 475);
}

TEST(Mouse, RatiosScaleMickeysAndKeepTheFraction) {
    Machine m;
    Call(m, 0x33, 0x0F, 0, 16, 12);  // 16 and 12 mickeys per 8 pixels
    m.Rodent().MoveTo(100, 100);
    for (int i = 0; i < 3; ++i) m.Rodent().Move(1, 1);  // 3 x 0.5 and 3 x 0.667 pixels
    EXPECT_EQ(m.Rodent().X(), 101);
    EXPECT_EQ(m.Rodent().Y(), 102);
    m.Rodent().Move(1, 0);
    EXPECT_EQ(m.Rodent().X(), 102);
    m.Rodent().Move(-4, -3);
    EXPECT_EQ(m.Rodent().X(), 100);
    EXPECT_EQ(m.Rodent().Y(), 100);
}

TEST(Mouse, RatioBelowOneCountsAsOne) {
    Machine m;
    Call(m, 0x33, 0x0F, 0, 0, static_cast<std::uint16_t>(-3));
    EXPECT_EQ(m.Rodent().RatioX(), 1);
    EXPECT_EQ(m.Rodent().RatioY(), 1);
    m.Rodent().MoveTo(100, 100);
    m.Rodent().Move(1, 1);
    EXPECT_EQ(m.Rodent().X(), 108);
}

TEST(Mouse, ButtonsAreBitsOfBx) {
    Machine m;
    m.Rodent().SetButton(machine::Mouse::kLeft, true);
    m.Rodent().SetButton(machine::Mouse::kRight, true);
    EXPECT_EQ(Call(m, 0x33, 0x03).bx, 3);
    m.Rodent().SetButton(machine::Mouse::kLeft, false);
    EXPECT_EQ(Call(m, 0x33, 0x03).bx, 2);
}

TEST(Timer, TicksCountFromMidnightAtTheBiosRate) {
    struct Case {
        machine::Nanoseconds timeOfDay;
        std::uint32_t ticks;
    };
    // 1193182 / 65536 ticks per second; the counter wraps at 1800B0h.
    for (const Case& c : {Case{0, 0}, Case{machine::kSecond, 18}, Case{3600 * machine::kSecond, 65543},
                          Case{12 * 3600 * machine::kSecond, 786521},
                          Case{86399 * machine::kSecond + 990 * machine::kMillisecond, 2}}) {
        machine::Settings s;
        s.timeOfDayAtStart = c.timeOfDay;
        Machine m(s);
        EXPECT_EQ(m.TickCount(), c.ticks) << c.timeOfDay;
    }
}

// From anywhere between ticks, and from a tick itself: the count stays until
// the instant given, and moves on at it, over midnight too.
TEST(Timer, NextTickAfterIsTheFirstInstantTheCountMovesOn) {
    for (const machine::Nanoseconds timeOfDay : {machine::Nanoseconds{0}, 12 * 3600 * machine::kSecond,
                                                 86399 * machine::kSecond + 990 * machine::kMillisecond}) {
        machine::Settings s;
        s.timeOfDayAtStart = timeOfDay;
        Machine m(s);
        for (int i = 0; i < 60; ++i) {
            if (i % 3 == 0) m.Spend(7 * machine::kMillisecond + i);
            const machine::Nanoseconds next = m.NextTickAfter(m.Now());
            const std::uint32_t count = m.TickCount();
            ASSERT_GT(next, m.Now());
            ASSERT_LE(next - m.Now(), 54'925'500);  // 65536 / 1193182 s
            m.Spend(next - 1 - m.Now());
            ASSERT_EQ(m.TickCount(), count) << timeOfDay << " " << i;
            m.Spend(1);
            ASSERT_EQ(m.TickCount(), (count + 1) % machine::kTicksPerDay) << timeOfDay << " " << i;
        }
    }
}

TEST(Timer, TickCountIsReadFromTheBiosDataAreaAndFrozenWithInterruptsOff) {
    Machine m;
    const std::uint32_t start = m.TickCount();
    const std::uint32_t read = m.ReadWord(0x40, 0x6C) | (std::uint32_t{m.ReadWord(0x40, 0x6E)} << 16);
    EXPECT_EQ(read, start);
    m.DisableInterrupts();
    m.Spend(machine::kSecond);
    EXPECT_EQ(m.ReadWord(0x40, 0x6C), static_cast<std::uint16_t>(start));
    m.EnableInterrupts();
    EXPECT_EQ(m.TickCount(), start + 18);
}

TEST(Speaker, TonesAreTimeStampedWithTheirLengths) {
    Machine m;
    m.Spend(5 * machine::kMillisecond);
    m.Sound(770);
    m.Delay(100);
    m.NoSound();
    m.Sound(500);
    m.Sound(700);  // a new pitch ends the old tone
    m.Delay(200);
    m.NoSound();
    const auto& tones = m.Beeper().Finished();
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[0].hz, 770);
    EXPECT_NEAR(static_cast<double>(tones[0].length), 100e6, 1e4);
    EXPECT_NEAR(static_cast<double>(tones[0].start), 5e6, 1e4);
    EXPECT_EQ(tones[1].hz, 500);
    EXPECT_EQ(tones[2].hz, 700);
    EXPECT_NEAR(static_cast<double>(tones[2].length), 200e6, 1e4);
}

TEST(Clock, DelayPassesMachineTimeAndTimeOfDayFollowsIt) {
    machine::Settings s;
    s.timeOfDayAtStart = (23 * 3600 + 59 * 60 + 59) * machine::kSecond;
    Machine m(s);
    m.Delay(1250);
    const machine::TimeOfDay t = m.GetTime();
    EXPECT_EQ(t.hours, 0);
    EXPECT_EQ(t.minutes, 0);
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.hundredths, 25);
}

TEST(Clock, HostIsCalledWhenItAskedAndCanEndTheRun) {
    TimedHost host;
    Machine m({}, &host);
    host.at.emplace(3 * machine::kMillisecond, [](Machine& mm) { mm.RequestEnd(255); });
    try {
        for (;;) m.Out(0x3CE, 0);
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.code, 255);
    }
    EXPECT_GE(m.Now(), 3 * machine::kMillisecond);
    EXPECT_LT(m.Now(), 3 * machine::kMillisecond + machine::kMillisecond);
    m.BeginExit();
    m.Out(0x3CE, 0);  // the exit routines run without further ends
}

// A request made while nothing is due (a host on another path, a test) must
// still be seen by the very next operation, though the next host call is far.
TEST(Clock, AnEndRequestedBetweenHostCallsEndsTheRunAtTheNextOperation) {
    TimedHost host;
    Machine m({}, &host);
    m.Out(0x3CE, 0);  // the first host call: the next one is a second away
    m.Pass(machine::kMillisecond);
    m.RequestEnd(2);
    m.Pass(machine::kMillisecond);  // time passing alone (a DOS call) does not end it
    const machine::Nanoseconds before = m.Now();
    try {
        m.WriteByte(0xA000, 0, 0xFF);
        ADD_FAILURE() << "the write went on";
    } catch (const machine::ProgramEnd& end) {
        EXPECT_EQ(end.code, 2);
    }
    EXPECT_EQ(m.Now(), before + m.Costs().videoWrite);
    EXPECT_EQ(m.Card().PixelIndex(0, 0), 0);  // ended before the write reached the card
    m.BeginExit();
    m.Out(0x3CE, 0);
    m.WriteByte(0xA000, 0, 0xFF);  // the exit routines run on, with no end thrown again
}

// A quiet run keeps the clock and the graphics controller's registers to
// itself until it ends: whatever mix of operations it does (other registers,
// the DAC and the attribute controller in between, Set/Reset off for some
// planes, another read map, memory outside the card, a pixel's six operations
// at once, eight pixels of a byte at once), the machine must end where the
// same operations done on the machine itself leave it.
TEST(QuietRun, EndsWhereTheSameOperationsOnTheMachineEnd) {
    struct Op {
        enum Kind { Out, Read, Write, Pixel, Byte } kind;
        std::uint16_t where;
        std::uint16_t offset;
        std::uint8_t value;
    };
    std::mt19937 random(5);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto op = [&]() -> Op {
        const auto value = static_cast<std::uint8_t>(random());
        const auto offset = static_cast<std::uint16_t>(pick(3) == 0 ? 38400 + pick(100) : pick(38400));
        switch (pick(10)) {
        case 0: {
            constexpr std::uint8_t kIndices[] = {0, 1, 3, 4, 5, 8};
            return {Op::Out, 0x3CE, 0, kIndices[pick(6)]};
        }
        case 1:
        case 2: return {Op::Out, 0x3CF, 0, pick(3) == 0 ? std::uint8_t{0x0F} : value};
        case 3: return {Op::Out, static_cast<std::uint16_t>(pick(2) == 0 ? 0x3C8 : 0x3C9), 0, value};
        case 4: return {Op::Out, 0x3C0, 0, value};
        case 5: return {Op::Out, 0x60, 0, value};  // no card behind it
        case 6: return {Op::Read, pick(8) == 0 ? std::uint16_t{0x40} : std::uint16_t{0xA000}, offset, 0};
        case 7: {
            // Nearly always one bit; now and then a mask of several or none.
            const auto bit = static_cast<std::uint16_t>(pick(4) == 0 ? random() % 256 : 0x80u >> pick(8));
            return {Op::Pixel, bit, offset, value};
        }
        case 8: {
            // Often one of a few bytes again, in one colour or in the same eight as before.
            const auto at = static_cast<std::uint16_t>(pick(2) == 0 ? 38399 - pick(3) : offset);
            return {Op::Byte, static_cast<std::uint16_t>(pick(3)), at, pick(3) == 0 ? std::uint8_t{7} : value};
        }
        default: return {Op::Write, pick(8) == 0 ? std::uint16_t{0x40} : std::uint16_t{0xA000}, offset, value};
        }
    };
    // The eight colours of a Byte: all one, a stripe, or any.
    const auto eight = [](const Op& o) {
        std::array<std::uint8_t, 8> colours{};
        for (int k = 0; k < 8; ++k) {
            colours[static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(o.where == 0   ? o.value
                                          : o.where == 1 ? (k % 2 ? o.value : 0)
                                                         : o.value * (k + 3) + k * 37);
        }
        return colours;
    };
    machine::Machine plain, quiet;
    std::vector<std::uint8_t> plainReads, quietReads;
    const auto same = [&] {
        EXPECT_EQ(quiet.Now(), plain.Now());
        const machine::Vga &a = plain.Card(), &b = quiet.Card();
        EXPECT_EQ(b.Version(), a.Version());
        EXPECT_EQ(b.ChangedAt(), a.ChangedAt());
        EXPECT_TRUE(std::ranges::equal(b.FramePlanes(), a.FramePlanes()));
        for (int row = 0; row < machine::Vga::kHeight; ++row) ASSERT_EQ(b.RowVersion(row), a.RowVersion(row)) << row;
        for (int r = 0; r < 16; ++r) EXPECT_EQ(b.GraphicsRegister(r), a.GraphicsRegister(r)) << r;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(b.PaletteRegister(i), a.PaletteRegister(i)) << i;
        for (int k = 0; k < 3 * 256; ++k) ASSERT_EQ(b.DacRegister(k / 3, k % 3), a.DacRegister(k / 3, k % 3)) << k;
        EXPECT_EQ(quietReads, plainReads);
    };
    for (int stretch = 0; stretch < 200; ++stretch) {
        SCOPED_TRACE("stretch " + std::to_string(stretch));
        std::vector<Op> ops(static_cast<std::size_t>(1 + pick(60)));
        std::generate(ops.begin(), ops.end(), op);
        for (const Op& o : ops) {
            if (o.kind == Op::Out) plain.Out(o.where, o.value);
            if (o.kind == Op::Read) plainReads.push_back(plain.ReadByte(o.where, o.offset));
            if (o.kind == Op::Write) plain.WriteByte(o.where, o.offset, o.value);
            if (o.kind == Op::Pixel) {
                plain.Out(0x3CE, 0);
                plain.Out(0x3CF, o.value);
                plain.Out(0x3CE, 8);
                plain.Out(0x3CF, static_cast<std::uint8_t>(o.where));
                plain.WriteByte(0xA000, o.offset, plain.ReadByte(0xA000, o.offset));
            }
            if (o.kind == Op::Byte) {
                const auto colours = eight(o);
                for (int k = 0; k < 8; ++k) {
                    plain.Out(0x3CE, 0);
                    plain.Out(0x3CF, colours[static_cast<std::size_t>(k)]);
                    plain.Out(0x3CE, 8);
                    plain.Out(0x3CF, static_cast<std::uint8_t>(0x80u >> k));
                    plain.WriteByte(0xA000, o.offset, plain.ReadByte(0xA000, o.offset));
                }
            }
        }
        {
            machine::QuietRun run(quiet);
            for (const Op& o : ops) {
                if (o.kind == Op::Out) run.Out(o.where, o.value);
                if (o.kind == Op::Read) quietReads.push_back(run.ReadByte(o.where, o.offset));
                if (o.kind == Op::Write) run.WriteByte(o.where, o.offset, o.value);
                if (o.kind == Op::Pixel) run.Pixel(o.offset, o.value, static_cast<std::uint8_t>(o.where));
                if (o.kind == Op::Byte) run.Byte(o.offset, eight(o).data());
            }
        }
        same();
        // The latches as they were left: written back whole through a Bit Mask of none.
        for (machine::Machine* m : {&plain, &quiet}) {
            m->Out(0x3CE, 8);
            m->Out(0x3CF, 0);
            m->WriteByte(0xA000, 0, 0);
        }
        same();
        if (HasFatalFailure()) return;
    }
}

TEST(InputLog, EveryHandOverIsKeptWithItsTimeAndDeliversTheSameAgain) {
    using Kind = machine::Input::Kind;
    constexpr machine::Nanoseconds ms = machine::kMillisecond;
    const machine::InputLog inputs = {
        {1 * ms, Kind::MouseTo, 100, 50}, {2 * ms, Kind::MouseBy, -13, 7}, {3 * ms, Kind::Button, 1, 1},
        {4 * ms, Kind::Key, 0x1C, 0x0D},  {5 * ms, Kind::Button, 1, 0},    {6 * ms, Kind::Break, 0, 0},
        {7 * ms, Kind::End, 255, 0},      {8 * ms, Kind::End, 2, 0},
    };
    const auto start = [] {
        auto m = std::make_unique<Machine>();
        Call(*m, 0x33, 0x0F, 0, 3, 5);  // a ratio that leaves a fraction
        return m;
    };
    // Handed over by a host through the machine's own calls...
    auto first = start();
    for (const machine::Input& in : inputs) {
        while (first->Now() < in.at) first->Pass(in.at - first->Now());
        switch (in.kind) {
        case Kind::MouseTo: first->MouseTo(in.a, in.b); break;
        case Kind::MouseBy: first->MouseBy(in.a, in.b); break;
        case Kind::Button: first->MouseButton(in.a, in.b != 0); break;
        case Kind::Key: first->KeyPress({static_cast<std::uint8_t>(in.a), static_cast<std::uint8_t>(in.b)}); break;
        case Kind::Break: first->KeyBreak(); break;
        case Kind::End: first->RequestEnd(in.a); break;
        }
    }
    // ...the log holds each with its time; only the first end request counts.
    const machine::InputLog kept(inputs.begin(), inputs.end() - 1);
    EXPECT_EQ(first->Inputs(), kept);
    // ...and delivering the log again gives the same machine.
    auto second = start();
    for (const machine::Input& in : first->Inputs()) {
        while (second->Now() < in.at) second->Pass(in.at - second->Now());
        second->Deliver(in);
    }
    EXPECT_EQ(second->Inputs(), kept);
    EXPECT_EQ(second->Rodent().X(), first->Rodent().X());
    EXPECT_EQ(second->Rodent().Y(), first->Rodent().Y());
    EXPECT_EQ(second->Keys().Count(), first->Keys().Count());
    EXPECT_TRUE(second->Keys().BreakFlag());
}

// Key polls that find nothing repeated as one step: the key a host call
// brings is found at the same time, by the same poll, with the same last
// poll noted, as when every poll is made; with a key waiting, or no host
// call to come, none is skipped.
TEST(InputLog, EmptyKeyPollsRepeatedAtOnceFindTheKeyAsEachPollWould) {
    const machine::Nanoseconds poll = machine::CostTable{}.keyboardBiosCall;
    for (const machine::Nanoseconds keyAt :
         {machine::Nanoseconds{1}, 5 * poll - 1, 5 * poll, 5 * poll + 1, machine::Nanoseconds{1'234'567'891}}) {
        const auto wait = [keyAt](bool repeated) {
            TimedHost host;
            host.at.emplace(keyAt / 2 + 3, [](Machine&) {});  // a host call that brings nothing
            host.at.emplace(keyAt, [](Machine& m) { m.KeyPress({0x1E, 'a'}); });
            Machine m({}, &host);
            std::int64_t polls = 0;
            while (Call(m, 0x16, 0x0100).zeroFlag) {
                ++polls;
                if (repeated) polls += m.RepeatEmptyKeyPolls(1'000'000'000);
            }
            return std::vector<std::int64_t>{m.Now(), *m.LastKeyboardPoll(), polls, m.RepeatEmptyKeyPolls(10)};
        };
        EXPECT_EQ(wait(true), wait(false)) << "key at " << keyAt;
    }
    // With no host call to come, the wait never ends: it is not hurried on.
    Machine alone;
    EXPECT_EQ(alone.RepeatEmptyKeyPolls(10), 0);
    EXPECT_EQ(alone.QuietTime(), 0);
}

TEST(InputLog, KeyboardPollsAreNotedForHostsThatOfferKeys) {
    Machine m;
    EXPECT_FALSE(m.LastKeyboardPoll());
    m.Delay(5);
    Call(m, 0x16, 0x0100);
    ASSERT_TRUE(m.LastKeyboardPoll());
    EXPECT_GE(*m.LastKeyboardPoll(), 5 * machine::kMillisecond);
    const machine::Nanoseconds polled = *m.LastKeyboardPoll();
    Call(m, 0x33, 0x03);  // the mouse is no keyboard poll
    EXPECT_EQ(*m.LastKeyboardPoll(), polled);
}

// A player who thinks for seconds before answering: every look the host takes
// during the wait finds the program reading the keyboard now, not seconds ago.
TEST(InputLog, AReadThatWaitsForAKeyReadsTheKeyboardAllAlong) {
    struct Looking : TimedHost {
        std::vector<machine::Nanoseconds> sinceLastPoll;
        machine::Nanoseconds Sync(Machine& m) override {
            if (m.LastKeyboardPoll()) sinceLastPoll.push_back(m.Now() - *m.LastKeyboardPoll());
            TimedHost::Sync(m);
            return m.Now() + 50 * machine::kMillisecond;
        }
    };
    Looking host;
    Machine m({}, &host);
    constexpr machine::Nanoseconds kAnswer = 3700 * machine::kMillisecond;
    host.at.emplace(kAnswer, [](Machine& pc) { pc.KeyPress({0x15, 'y'}); });
    EXPECT_EQ(Call(m, 0x16, 0x0000).ax, 0x1579);
    EXPECT_GE(m.Now(), kAnswer);
    ASSERT_GE(host.sinceLastPoll.size(), 70U);
    EXPECT_EQ(*std::max_element(host.sinceLastPoll.begin(), host.sinceLastPoll.end()), 0);
    EXPECT_EQ(*m.LastKeyboardPoll(), m.Now()) << "the read ended when the key came";
    m.Delay(1000);
    EXPECT_EQ(m.Now() - *m.LastKeyboardPoll(), machine::kSecond) << "no read waits any more";
}

}  // namespace
