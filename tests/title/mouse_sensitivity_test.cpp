/*
 * Drives the mouse speed dialog on an emulated machine and checks the speeds, the drawn figures,
 * the driver's ratios and where the pointer is left. A test sets up a Dialog, queues moves, clicks
 * and probes by the millisecond, and Run plays them while the dialog polls. The probes store what
 * they see in speeds and shown, so these can be compared after Run. Figures are judged by their
 * pixels, against the same text drawn on a second machine.
 */
#include "title/mouse_sensitivity.h"

#include <gtest/gtest.h>

#include <string>

#include "display/fonts.h"
#include "title_run.h"

namespace {

using title_test::Fixture;

constexpr int kPinX = 320, kPinY = 305;

// The three figures of a value: the cells of characters 1 to 3 at (330, y).
using Figures = std::vector<std::uint8_t>;
Figures ReadFigures(const machine::Machine& m, int y) {
    Figures out;
    // A cell is 12 pixels wide, so character 1 starts at 330 + 12 = 342 and three cells take 36
    // columns. The result holds colours without positions, so figures read at row 450 can equal a
    // reference drawn at row 435.
    for (int x = 342; x < 342 + 36; ++x) {
        for (int r = y; r < y + 10; ++r) out.push_back(m.Card().PixelIndex(x, r));
    }
    return out;
}

// How `text` looks in the dialog's figures on the panel's ground, drawn on a
// machine of its own.
Figures Drawn(const std::string& text) {
    machine::Machine reference;
    machine::UseMachine use(reference);
    display::SetGraphicsMode();
    display::InitPalette();
    for (std::int16_t y = 430; y <= 475; ++y) display::HLine(120, 560, y, 1);
    display::DrawDoubleText(330, 435, 8, text);
    return ReadFigures(reference, 435);
}

struct Dialog : Fixture {
    std::vector<std::pair<int, int>> speeds;  // recorded by Record()
    std::vector<Figures> shown;               // horizontal, vertical

    // The base has reset the run state by now, so speeds a test sets afterwards stay. Mouse and
    // pointer start on the pin, so the first pass finds no displacement.
    Dialog() {
        host.endMs = 2000;
        display::pointerX = kPinX;
        display::pointerY = kPinY;
        m.Rodent().MoveTo(kPinX, kPinY);
    }
    // The offset counts from the pin, not from where the mouse is then; the dialog has put the
    // mouse back there after the move before.
    void MoveBy(double ms, int dx, int dy) {
        host.At(ms, [dx, dy](machine::Machine& mm) { mm.Rodent().MoveTo(kPinX + dx, kPinY + dy); });
    }
    void Record(double ms) {
        host.At(ms, [this](machine::Machine& mm) {
            speeds.emplace_back(title::mouseSpeedX, title::mouseSpeedY);
            EXPECT_EQ(mm.Rodent().X(), kPinX);
            EXPECT_EQ(mm.Rodent().Y(), kPinY);
        });
    }
    void Show(double ms) {
        host.At(ms, [this](machine::Machine& mm) {
            shown.push_back(ReadFigures(mm, 435));
            shown.push_back(ReadFigures(mm, 450));
        });
    }
    // An ordinary click: down, and up again 66 ms later.
    void Click(double ms) {
        host.At(ms, [](machine::Machine& mm) { mm.Rodent().SetButton(machine::Mouse::kLeft, true); });
        host.At(ms + 66, [](machine::Machine& mm) { mm.Rodent().SetButton(machine::Mouse::kLeft, false); });
    }
    std::optional<int> Run() { return Fixture::Run(title::AdjustMouseSensitivity); }
};

TEST(MouseSensitivity, OpensWithSixteenAndTwelveAndClosingGivesThemBack) {
    Dialog d;
    d.Show(20);
    d.Click(30);
    EXPECT_EQ(d.Run(), std::nullopt);
    ASSERT_EQ(d.shown.size(), 2u);
    EXPECT_EQ(d.shown[0], Drawn(" 16"));
    EXPECT_EQ(d.shown[1], Drawn(" 12"));
    EXPECT_EQ(d.m.Rodent().RatioX(), 16);
    EXPECT_EQ(d.m.Rodent().RatioY(), 12);
    // The strip is blank again.
    for (int y = 420; y <= 475; ++y) {
        for (int x = 10; x <= 600; ++x) ASSERT_EQ(d.m.Card().PixelIndex(x, y), 1) << x << "," << y;
    }
}

TEST(MouseSensitivity, OneStepPerAxisAndPassWhateverTheDisplacement) {
    Dialog d;
    // Starting from 48 and 36, +200 and +120 give 49 and 37, then -1 gives 48 and -90 gives 36.
    d.MoveBy(20, 200, 120);  // far right and down
    d.Record(40);
    d.MoveBy(50, -1, 0);
    d.Record(60);
    d.MoveBy(70, 0, -90);
    d.Record(80);
    d.Click(90);
    EXPECT_EQ(d.Run(), std::nullopt);
    const std::vector<std::pair<int, int>> expected = {{49, 37}, {48, 37}, {48, 36}};
    EXPECT_EQ(d.speeds, expected);
}

TEST(MouseSensitivity, ValuesWrapBetweenOneAndTwoHundredForty) {
    Dialog d;
    title::mouseSpeedX = 240;
    title::mouseSpeedY = 1;
    // A step up from 240 gives 1, a step down from 1 gives 240. The figures show a third, rounded
    // down: 0 for 1 and 80 for 240.
    d.MoveBy(20, 5, -5);
    d.Record(40);
    d.Show(45);
    d.MoveBy(50, -5, 5);
    d.Record(60);
    d.Show(65);
    d.Click(70);
    EXPECT_EQ(d.Run(), std::nullopt);
    const std::vector<std::pair<int, int>> expected = {{1, 240}, {240, 1}};
    EXPECT_EQ(d.speeds, expected);
    ASSERT_EQ(d.shown.size(), 4u);
    EXPECT_EQ(d.shown[0], Drawn("  0"));
    EXPECT_EQ(d.shown[1], Drawn(" 80"));
    EXPECT_EQ(d.shown[2], Drawn(" 80"));
    EXPECT_EQ(d.shown[3], Drawn("  0"));
}

TEST(MouseSensitivity, TheDriverGetsTheValuesDividedByThree) {
    Dialog d;
    title::mouseSpeedX = 50;
    d.MoveBy(20, 3, -3);  // 51 and 35
    d.Click(40);
    EXPECT_EQ(d.Run(), std::nullopt);
    EXPECT_EQ(title::mouseSpeedX, 51);
    EXPECT_EQ(title::mouseSpeedY, 35);
    EXPECT_EQ(d.m.Rodent().RatioX(), 17);
    EXPECT_EQ(d.m.Rodent().RatioY(), 11);
}

TEST(MouseSensitivity, ButtonStillDownClosesAfterOnePass) {
    Dialog d;
    // One pass still runs with the button down: -40 and +40 turn 48 and 36 into 47 and 37, once,
    // although the button stays down until 500 ms.
    d.m.Rodent().MoveTo(kPinX - 40, kPinY + 40);
    d.m.Rodent().SetButton(machine::Mouse::kLeft, true);
    d.host.At(500, [](machine::Machine& mm) { mm.Rodent().SetButton(machine::Mouse::kLeft, false); });
    EXPECT_EQ(d.Run(), std::nullopt);
    EXPECT_GE(d.m.Now(), 500 * machine::kMillisecond);  // it returned only with the button up
    EXPECT_EQ(title::mouseSpeedX, 47);
    EXPECT_EQ(title::mouseSpeedY, 37);
    EXPECT_EQ(d.m.Rodent().X(), kPinX);
    EXPECT_EQ(d.m.Rodent().Y(), kPinY);
    EXPECT_EQ(d.m.Rodent().RatioX(), 15);
    EXPECT_EQ(d.m.Rodent().RatioY(), 12);
}

}  // namespace
