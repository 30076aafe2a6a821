#include "display/vga_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "support/screen_check.h"

namespace {

constexpr std::uint8_t kBackground = 9;

class VgaDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        display::graphicsEntered = false;
        display::SetGraphicsMode();
    }

    static void Fill(int x0, int y0, int x1, int y1, std::uint8_t colour) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                display::PutPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), colour);
    }

    int Differences(int x0, int y0, int x1, int y1, const std::function<int(int, int)>& expected) const {
        return testing_support::ScreenDifferences(m, x0, y0, x1, y1, expected);
    }

    machine::Machine m;
    machine::UseMachine use{m};
};

TEST_F(VgaDriverTest, APixelTakesTheLowFourBitsAndLeavesItsByteNeighbours) {
    struct Case {
        std::uint8_t colour, shown;
    };
    for (const Case& k : {Case{5, 5}, Case{15, 15}, Case{16, 0}, Case{17, 1}, Case{0xFC, 12}}) {
        SCOPED_TRACE("colour " + std::to_string(k.colour));
        Fill(96, 49, 111, 51, kBackground);
        display::PutPixel(101, 50, k.colour);
        EXPECT_EQ(display::GetPixel(101, 50), k.shown);
        const auto expected = [&](int x, int y) { return x == 101 && y == 50 ? k.shown : kBackground; };
        EXPECT_EQ(Differences(96, 49, 111, 51, expected), 0);
    }
}

TEST_F(VgaDriverTest, PointsOffTheScreenChangeNothing) {
    Fill(0, 0, 639, 479, kBackground);
    for (const std::array<std::int16_t, 2> p : {std::array<std::int16_t, 2>{640, 10},
                                                {10, 480},
                                                {-1, 10},
                                                {10, -1},
                                                {-32768, 32767}}) {
        display::PutPixel(p[0], p[1], 4);
    }
    EXPECT_EQ(Differences(0, 0, 639, 479, [](int, int) { return kBackground; }), 0);
}

TEST_F(VgaDriverTest, RunsIncludeBothBoundsAndDrawNothingBackwards) {
    Fill(0, 0, 20, 20, kBackground);
    display::HLine(5, 5, 3, 6);
    display::HLine(6, 5, 4, 6);
    display::VLine(7, 7, 10, 7);
    display::VLine(8, 7, 12, 7);
    display::HLine(2, 8, 15, 8);
    display::VLine(16, 19, 1, 10);
    EXPECT_EQ(Differences(0, 0, 20, 20,
                          [](int x, int y) {
                              if (x == 5 && y == 3) return 6;
                              if (x == 10 && y == 7) return 7;
                              if (y == 15 && x >= 2 && x <= 8) return 8;
                              if (x == 1 && y >= 16 && y <= 19) return 10;
                              return static_cast<int>(kBackground);
                          }),
              0);
}

TEST_F(VgaDriverTest, WipeLeavesEveryPixelInColourOne) {
    Fill(0, 0, 639, 479, 12);
    display::WipeScreen();
    EXPECT_EQ(Differences(0, 0, 639, 479, [](int, int) { return 1; }), 0);
}

TEST_F(VgaDriverTest, PaletteShowsEachIndexThroughItsOwnDacRegister) {
    const std::array<machine::Rgb, 16> expected = {{{0, 0, 0},
                                                     {0, 0, 0},
                                                     {20, 20, 20},
                                                     {40, 40, 40},
                                                     {63, 63, 63},
                                                     {30, 0, 0},
                                                     {55, 0, 0},
                                                     {0, 30, 0},
                                                     {0, 55, 0},
                                                     {0, 0, 30},
                                                     {0, 0, 55},
                                                     {40, 40, 0},
                                                     {60, 60, 0},
                                                     {40, 10, 60},
                                                     {60, 10, 40},
                                                     {40, 20, 5}}};
    display::InitPalette();
    EXPECT_TRUE(m.Card().DisplayEnabled());
    for (int k = 0; k <= 15; ++k) {
        SCOPED_TRACE("colour index " + std::to_string(k));
        if (k > 0) {
            EXPECT_EQ(m.Card().PaletteRegister(k), k);
        }
        const machine::Rgb shown = m.Card().ShownColour(static_cast<std::uint8_t>(k));
        EXPECT_EQ(shown.r, expected[static_cast<std::size_t>(k)].r);
        EXPECT_EQ(shown.g, expected[static_cast<std::size_t>(k)].g);
        EXPECT_EQ(shown.b, expected[static_cast<std::size_t>(k)].b);
    }
}

TEST(VideoMode, TheModeFoundAtStartComesBackAfterGraphics) {
    for (const std::uint8_t start : {std::uint8_t{3}, std::uint8_t{7}}) {
        machine::Settings settings;
        settings.startMode = start;
        machine::Machine m(settings);
        machine::UseMachine use(m);
        display::graphicsEntered = true;
        display::SaveVideoMode();
        EXPECT_FALSE(display::graphicsEntered);
        EXPECT_EQ(display::savedVideoMode, start);
        display::SetGraphicsMode();
        EXPECT_TRUE(display::graphicsEntered);
        EXPECT_EQ(m.Video().Mode(), 0x12);
        display::RestoreVideoMode();
        EXPECT_EQ(m.Video().Mode(), start);
    }
}

// Calls the host at `due`, then never again; notes when each call came.
class DueOnce : public machine::Host {
public:
    explicit DueOnce(machine::Nanoseconds due) : due_(due) {}
    machine::Nanoseconds Sync(machine::Machine& m) override {
        calls.push_back(m.Now());
        return m.Now() < due_ ? due_ : machine::kDay;
    }
    void ConsoleOutput(std::string_view) override {}
    std::vector<machine::Nanoseconds> calls;

private:
    machine::Nanoseconds due_;
};

// A pixel nearly always runs with nothing due, and then skips looking at the
// clock operation by operation: with a host call due at any instant of it, the
// call must still come after the same operation, and the pixel end the same,
// as when each of its six operations looks at the clock.
TEST(PutPixelTiming, AHostCallDueWithinAPixelComesAfterTheSameOperation) {
    constexpr std::int16_t kX = 203, kY = 117;
    constexpr std::uint8_t kColour = 13;
    struct Outcome {
        std::vector<machine::Nanoseconds> calls;
        machine::Nanoseconds end = 0;
        std::uint8_t shown = 0;
        bool operator==(const Outcome&) const = default;
    };
    const auto run = [&](machine::Nanoseconds due, bool byTheDriver) {
        DueOnce host(due);
        machine::Machine m({}, &host);
        machine::UseMachine use(m);
        display::SetGraphicsMode();
        if (byTheDriver) {
            display::PutPixel(kX, kY, kColour);
        } else {
            const auto address = static_cast<std::uint16_t>(kX / 8 + 80 * kY);
            m.Out(0x3CE, 0);
            m.Out(0x3CF, kColour);
            m.Out(0x3CE, 8);
            m.Out(0x3CF, static_cast<std::uint8_t>(0x80 >> (kX % 8)));
            m.WriteByte(0xA000, address, m.ReadByte(0xA000, address));
        }
        return Outcome{host.calls, m.Now(), m.Card().PixelIndex(kX, kY)};
    };
    machine::Machine plain;
    machine::Nanoseconds start = 0;
    {
        machine::UseMachine use(plain);
        display::SetGraphicsMode();
        start = plain.Now();
    }
    const machine::CostTable& cost = plain.Costs();
    const machine::Nanoseconds pixel = 4 * cost.portWrite + cost.videoRead + cost.videoWrite;
    for (machine::Nanoseconds due = start - 1; due <= start + pixel + 1; ++due) {
        SCOPED_TRACE("host call due " + std::to_string(due - start) + " ns into the pixel");
        const Outcome driver = run(due, true);
        ASSERT_EQ(driver, run(due, false));
        ASSERT_EQ(driver.shown, kColour);
    }
}

TEST(PutPixelTiming, AnEndRequestedBeforeAPixelEndsTheRunBeforeItIsDrawn) {
    DueOnce host(machine::kDay);
    machine::Machine m({}, &host);
    machine::UseMachine use(m);
    display::SetGraphicsMode();
    m.RequestEnd(2);
    EXPECT_THROW(display::PutPixel(5, 5, 12), machine::ProgramEnd);
    EXPECT_EQ(m.Card().PixelIndex(5, 5), 0);
}

}  // namespace
