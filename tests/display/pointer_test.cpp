/*
 * Draws the mouse pointer over a patterned background on an emulated machine and checks that
 * hiding it brings the background back. The fixture prepares two patterned patches and clears the
 * global background store, and each test compares a region with the pattern, or with the pattern
 * plus the shape. A count of 0 differences means that the region matches exactly.
 */
#include "display/pointer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "display/vga_driver.h"
#include "machine/machine.h"
#include "support/screen_check.h"

namespace {

// The pointer's shape as the player sees it, rows from the top.
// clang-format off
constexpr std::array<std::string_view, 7> kShape = {
    "..###..",
    "..#.#..",
    "###.###",
    "#.....#",
    "###.###",
    "..#.#..",
    "..###..",
};
// clang-format on

// A background of many colours, none of them the pointer's.
std::uint8_t Pattern(int x, int y) { return static_cast<std::uint8_t>((x * 3 + y * 5) % 11 + 5); }

class PointerTest : public ::testing::Test {
protected:
    // Graphics mode comes first because the patches are drawn with PutPixel. The pointer's store
    // is global, so it is emptied to keep pixels saved by one test out of the next.
    void SetUp() override {
        display::SetGraphicsMode();
        display::pointerBackground = {};
        // One patch lies in the screen's top left corner for the corner test, the other around
        // (100, 100) for the others.
        for (int y = 0; y <= 20; ++y)
            for (int x = 0; x <= 20; ++x) Put(x, y, Pattern(x, y));
        for (int y = 90; y <= 110; ++y)
            for (int x = 90; x <= 110; ++x) Put(x, y, Pattern(x, y));
    }

    static void Put(int x, int y, std::uint8_t c) {
        display::PutPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), c);
    }

    int Differences(int x0, int y0, int x1, int y1, const std::function<int(int, int)>& expected) const {
        return testing_support::ScreenDifferences(m, x0, y0, x1, y1, expected);
    }

    machine::Machine m;
    // Declared after m, so that the machine exists before it is put in use and outlives that use.
    machine::UseMachine use{m};
};

TEST_F(PointerTest, ShowDrawsTheOutlinedCrossAroundThePositionAndHideTakesItAway) {
    display::PointerShow(100, 100);
    EXPECT_EQ(Differences(90, 90, 110, 110,
                          [](int x, int y) -> int {
                              // The shape starts two pixels left of and above the position: for
                              // (100, 100) it covers 98 to 104 both ways, and its centre is at
                              // (101, 101).
                              const int c = x - 98, r = y - 98;
                              const bool inBox = c >= 0 && c < 7 && r >= 0 && r < 7;
                              if (inBox && kShape[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#') {
                                  return 4;
                              }
                              return Pattern(x, y);
                          }),
              0);
    display::PointerHide(100, 100);
    EXPECT_EQ(Differences(90, 90, 110, 110, [](int x, int y) -> int { return Pattern(x, y); }), 0);
}

TEST_F(PointerTest, MovingOnByOnePixelNeverKeepsPointerPixelsBehind) {
    display::PointerShow(100, 100);
    display::PointerHide(100, 100);
    // The new box starts at x = 99 and shares six of its seven columns with the old one. A pixel
    // left by the first hide could be taken for background here and put back by the second.
    display::PointerShow(101, 100);
    display::PointerHide(101, 100);
    EXPECT_EQ(Differences(90, 90, 110, 110, [](int x, int y) -> int { return Pattern(x, y); }), 0);
}

TEST_F(PointerTest, SaveAndHideAtTheStartCornerLeaveTheScreenAsItWas) {
    // At (1, 1) the box starts at (-1, -1), so its first row and column are off the screen.
    // Nothing is drawn between the two calls, so what is put back must equal what was there.
    display::PointerSave(1, 1);
    display::PointerHide(1, 1);
    EXPECT_EQ(Differences(0, 0, 20, 20, [](int x, int y) -> int { return Pattern(x, y); }), 0);
}

}  // namespace
