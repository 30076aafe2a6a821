#include "machine/monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/text_font.h"

namespace {

using machine::Monitor;
using machine::Nanoseconds;
using machine::Registers;

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kGrey = 0xFFAAAAAAu;    // attribute colour 7
constexpr std::uint32_t kYellow = 0xFF55FFFFu;  // 14, as 0xAABBGGRR
constexpr std::uint32_t kBlue = 0xFFAA0000u;    // 1
constexpr std::uint32_t kBrown = 0xFF0055AAu;   // 6: the card's palette makes it brown, not dark yellow
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;   // 15

struct Screen {
    machine::Vga card;
    machine::VideoBios bios{card, 8, 3};
    Monitor monitor{card, bios};
    std::vector<std::uint32_t> pixels;

    void Show(Nanoseconds at = Monitor::kCursorPhase) {  // the cursor unlit unless asked for
        monitor.Follow(at);
        pixels.assign(static_cast<std::size_t>(monitor.Width() * monitor.Height()), 0);
        monitor.RenderRgba(pixels);
    }
    [[nodiscard]] std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y * monitor.Width() + x)];
    }
    // One scan line of a cell as '#' (the colour `on`) and '.' (anything else), nine pixels.
    [[nodiscard]] std::string Line(int column, int row, int line, std::uint32_t on) const {
        std::string s;
        for (int x = 0; x < 9; ++x) s += At(column * 9 + x, row * 16 + line) == on ? '#' : '.';
        return s;
    }
    void CursorShape(std::uint16_t cx) {
        Registers r;
        r.ax = 0x0100;
        r.cx = cx;
        bios.Call(r);
    }
};

// A scan line of the font as the card's character generator holds it.
std::string FontLine(std::uint8_t character, int line) {
    std::string s;
    const unsigned bits = machine::kCharacterGenerator[character * machine::kFontHeight + line];
    for (int x = 7; x >= 0; --x) s += (bits >> x) & 1u ? '#' : '.';
    return s;
}

TEST(Monitor, TextModeIsNineBySixteenCellsOfTheFontWithLineGraphicsJoined) {
    Screen s;
    s.Show();
    EXPECT_EQ(s.monitor.Width(), 720);
    EXPECT_EQ(s.monitor.Height(), 400);
    // The font's own shapes, leftmost pixel in bit 7.
    EXPECT_EQ(FontLine('A', 7), "#######.");
    EXPECT_EQ(FontLine(0xDB, 0), "########");
    struct Case {
        std::uint8_t character;
        bool ninthRepeatsEighth;
    };
    for (const Case c :
         {Case{'A', false}, Case{0xDB, true}, Case{0xC4, true}, Case{0xCD, true}, Case{0xDF, true}, Case{0xC0, true},
          Case{0xBF, false}, Case{0xB3, false}, Case{0xB1, false}, Case{0xE0, false}}) {
        Screen t;
        t.bios.Text().SetCursor(3, 2);
        t.bios.Text().Put(c.character);
        t.Show();
        for (int line = 0; line < 16; ++line) {
            const std::string font = FontLine(c.character, line);
            const char ninth = c.ninthRepeatsEighth ? font[7] : '.';
            EXPECT_EQ(t.Line(3, 2, line, kGrey), font + ninth) << std::hex << int{c.character} << " line " << line;
            EXPECT_EQ(t.Line(4, 2, line, kGrey), ".........");  // the next cell stays blank
        }
    }
}

TEST(Monitor, AttributesGiveForegroundAndBackgroundThroughThePalette) {
    struct Case {
        std::uint8_t attribute;
        std::uint32_t fg, bg;
    };
    for (const Case c : {Case{0x07, kGrey, kBlack}, Case{0x1E, kYellow, kBlue}, Case{0x60, kBlack, kBrown},
                         Case{0x8F, kWhite, kBlack} /* bit 7 blinks, it is no colour */}) {
        Screen s;
        s.bios.Text().Set(10, 5, 0xDC, c.attribute);  // lower half block: both colours in one cell
        s.Show();
        EXPECT_EQ(s.At(90, 80), c.bg) << std::hex << int{c.attribute};
        EXPECT_EQ(s.At(90, 80 + 15), c.fg) << std::hex << int{c.attribute};
        EXPECT_EQ(s.At(98, 80 + 15), c.fg) << "the 9th column of a block";
    }
    Screen s;
    s.bios.Text().Put('x');
    EXPECT_EQ(s.bios.Text().AttributeAt(0, 0), 0x07);
    // A program that reprograms the DAC changes the text colours too.
    s.card.WritePort(0x3C8, 0x07);
    for (const std::uint8_t v : {std::uint8_t{63}, std::uint8_t{0}, std::uint8_t{0}}) s.card.WritePort(0x3C9, v);
    s.bios.Text().Set(0, 1, 0xDB, 0x07);
    s.Show();
    EXPECT_EQ(s.At(0, 16), 0xFF0000FFu);
}

TEST(Monitor, CursorHasItsShapeBlinksByMachineTimeAndCanBeHidden) {
    constexpr Nanoseconds phase = Monitor::kCursorPhase;
    EXPECT_NEAR(static_cast<double>(phase) / 1e6, 114.3, 0.1);
    struct Case {
        std::uint16_t shape;  // CX of int 10h function 01h
        int first, last;      // lit scan lines, first > last: none
    };
    for (const Case c : {Case{0x0607, 14, 15} /* the mode's default, scaled from 8 lines */, Case{0x0007, 1, 15},
                         Case{0x0003, 1, 7}, Case{0x0B0C, 11, 12} /* past 8 lines: taken as it is */,
                         Case{0x2607, 1, 0} /* bit 5: hidden */, Case{0x0706, 1, 0} /* start after end */}) {
        Screen s;
        s.CursorShape(c.shape);
        s.bios.Text().SetCursor(7, 3);
        s.bios.Text().Put(' ');
        s.bios.Text().SetCursor(7, 3);
        for (const Nanoseconds at : {Nanoseconds{0}, phase - 1, phase, 2 * phase - 1, 2 * phase, 5 * phase}) {
            s.Show(at);
            const bool lit = (at / phase) % 2 == 0;
            for (int line = 0; line < 16; ++line) {
                const bool on = lit && line >= c.first && line <= c.last;
                EXPECT_EQ(s.Line(7, 3, line, kGrey), on ? "#########" : ".........")
                    << std::hex << c.shape << std::dec << " at " << at << " line " << line;
            }
        }
    }
}

TEST(Monitor, RowVersionsChangeOnlyForRowsThatChanged) {
    Screen s;
    s.CursorShape(0x2000);  // no cursor, so that only the writes count
    s.Show();
    std::vector<std::uint64_t> before;
    const auto Take = [&] {
        before.clear();
        for (int y = 0; y < s.monitor.Height(); ++y) before.push_back(s.monitor.RowVersion(y));
    };
    const auto ChangedRows = [&](int first, int last) {
        for (int y = 0; y < s.monitor.Height(); ++y) {
            const bool changed = s.monitor.RowVersion(y) != before[static_cast<std::size_t>(y)];
            EXPECT_EQ(changed, y >= first && y <= last) << "row " << y;
        }
    };
    Take();
    const std::uint64_t version = s.monitor.Version();
    s.Show();
    EXPECT_EQ(s.monitor.Version(), version);
    ChangedRows(1, 0);

    s.bios.Text().SetCursor(0, 2);
    s.bios.Text().Put('x');
    s.Show();
    EXPECT_NE(s.monitor.Version(), version);
    ChangedRows(32, 47);

    // The cursor's blink changes its text row alone.
    s.CursorShape(0x0607);
    Take();
    s.Show(0);
    ChangedRows(32, 47);
    Take();
    s.Show(Monitor::kCursorPhase);
    ChangedRows(32, 47);

    // Graphics: the card's rows, the card's size; every row new.
    Take();
    s.bios.SetMode(0x12);
    s.Show();
    EXPECT_EQ(s.monitor.Width(), 640);
    EXPECT_EQ(s.monitor.Height(), 480);
    for (int y = 0; y < 400; ++y) EXPECT_NE(s.monitor.RowVersion(y), before[static_cast<std::size_t>(y)]);
    Take();
    s.card.ReadMemory(80 * 100);
    s.card.WriteMemory(80 * 100, 0xFF);
    s.Show();
    ChangedRows(100, 100);
    EXPECT_EQ(s.At(0, 100), kWhite);
}

TEST(Monitor, OtherModesShowBlack) {
    Screen s;
    s.bios.SetMode(0x13);
    s.Show();
    EXPECT_EQ(s.monitor.Width(), 640);
    EXPECT_EQ(s.At(320, 240), kBlack);
}

}  // namespace
