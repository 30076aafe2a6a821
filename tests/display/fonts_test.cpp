/*
 * Checks text drawing pixel by pixel and the glyph tables cell by cell, against letter shapes
 * written out here as rows of characters. The drawing tests first paint a rectangle with a colour
 * that no expected glyph uses, then draw into it and compare the whole rectangle, so a stray pixel
 * beside a glyph fails as surely as a missing one inside it. FromArt turns a shape into the
 * expected colour at a screen position, and ExpectPixels asks for that colour and reads the card.
 * The table tests use the same shapes but need no machine.
 */
#include "display/fonts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/font_glyphs.h"
#include "display/vga_driver.h"
#include "machine/machine.h"

namespace {

using Art = std::vector<std::string_view>;

constexpr std::uint8_t kUntouched = 7;  // no text routine under test draws this colour

// Glyphs as the game's artwork fixes them, kept here apart from the font source.
const Art kLargeA = {
    "....##########....", "..##############..", ".###########oo###.", ".#############o##.", "#######....####o##",
    "######......###o##", "######......######", "######......######", "#######....#######", "##################",
    "##################", "##################", "#######....#######", "######......######", "######......######",
    "######......######", "######......######", ".####........####.",
};
const Art kLargeO = {
    "....##########....", "..##############..", ".###########oo###.", ".######....###o##.", "######......###o##",
    "######......###o##", "#####........#####", "#####........#####", "#####........#####", "#####........#####",
    "#####........#####", "#####........#####", "######......######", "######......######", ".######....######.",
    ".################.", "..##############..", "....##########....",
};
const Art kLargeT = {
    "..##############..", ".#############oo#.", "################o#", "####..######..####", "####..######..####",
    ".##...######...##.", "......######......", "......######......", "......######......", "......######......",
    "......######......", "......######......", "......######......", "......######......", "......######......",
    "......######......", "......######......", ".......####.......",
};
// Small glyphs are 5 by 5 cells and the large ones 18 by 18. An art must be square, because
// FromArt takes its row count as the width too.
const Art kSmallA = {".###.", "#...#", "#####", "#...#", "#...#"};
const Art kSmall0 = {".###.", "#...#", "#...#", "#...#", ".###."};
const Art kSmall1 = {"..#..", ".##..", "..#..", "..#..", "..#.."};

class FontsTest : public ::testing::Test {
protected:
    // Runs once the members below are built, so the mode is set with this test's own machine in
    // use. Each test gets a new fixture and so starts from a new machine.
    void SetUp() override { display::SetGraphicsMode(); }

    // Both corners are included, as in ExpectPixels, so the same four numbers name the same
    // rectangle in both.
    static void Fill(int x0, int y0, int x1, int y1, std::uint8_t colour) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                display::PutPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), colour);
    }

    // Compares the rectangle with what `expected` says each pixel should be;
    // reports the first few differences.
    void ExpectPixels(int x0, int y0, int x1, int y1, const std::function<std::uint8_t(int, int)>& expected) {
        int wrong = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Held as int so that a failure prints colour numbers and not characters.
                const int want = expected(x, y), got = m.Card().PixelIndex(x, y);
                // The count goes up on every mismatch, but only the first five are reported one by
                // one; the total comes at the end.
                if (want != got && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want;
            }
        EXPECT_EQ(wrong, 0) << "pixels differing";
    }

    machine::Machine m;
    // Must stay after `m`: members are built in order of declaration and destroyed in reverse, so
    // the machine outlives its use.
    machine::UseMachine use{m};
};

// What a glyph's art puts at (x, y) when drawn from (left, top), cells `scale` pixels wide;
// kUntouched outside it.
std::uint8_t FromArt(const Art& art, int left, int top, int scale, int x, int y, std::uint8_t ink, std::uint8_t light) {
    const int c = (x - left) / scale, r = (y - top) / scale;
    const int n = static_cast<int>(art.size());
    // The test against left and top cannot be left to c and r: division rounds toward zero, so at
    // scale 2 the pixel just left of the glyph gives -1 / 2 = 0, a valid column. It must also come
    // before the art is indexed.
    if (x < left || y < top || c >= n || r >= n) return kUntouched;
    const char cell = art[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    // A '.' inside the glyph is expected as colour 0, not as untouched: drawing a character
    // overwrites its background.
    return cell == '#' ? ink : cell == 'o' ? light : 0;
}

TEST_F(FontsTest, SmallLetterTakesExactlyItsCellsOnePitchRightOfX) {
    Fill(0, 0, 20, 8, kUntouched);
    display::DrawSmallText(0, 0, 6, "A");
    // The glyph covers x 6 to 10 and y 0 to 4; the rest of the rectangle must keep its fill.
    ExpectPixels(0, 0, 20, 8, [](int x, int y) { return FromArt(kSmallA, 6, 0, 1, x, y, 6, 0); });
}

TEST_F(FontsTest, LargeSpaceClearsItsSquareAndNothingElse) {
    Fill(20, 440, 60, 470, kUntouched);
    display::DrawLargeText(10, 445, 3, " ");
    ExpectPixels(20, 440, 60, 470, [](int x, int y) {
        return static_cast<std::uint8_t>(x >= 30 && x <= 47 && y >= 445 && y <= 462 ? 0 : kUntouched);
    });
}

TEST_F(FontsTest, HighlightCellsTakeMinusTheColour) {
    struct Case {
        std::uint16_t colour;
        std::uint8_t ink, light;
    };
    // 31 x colour keeps only its low four bits: 16 draws all black, 17 ink 1 and highlight 15.
    for (const Case& k : {Case{12, 12, 4}, Case{6, 6, 10}, Case{3, 3, 13}, Case{16, 0, 0}, Case{17, 1, 15}}) {
        SCOPED_TRACE("colour " + std::to_string(k.colour));
        // Painted again for each case, or the letters of the case before would still be there.
        Fill(100, 100, 160, 125, kUntouched);
        display::DrawLargeText(100, 104, k.colour, "AT");
        // With a pitch of 20, A covers x 120 to 137 and T 140 to 157. Splitting at 140 leaves the
        // two columns between them to A's art, which expects them untouched.
        ExpectPixels(100, 100, 160, 125, [&](int x, int y) {
            return x < 140 ? FromArt(kLargeA, 120, 104, 1, x, y, k.ink, k.light)
                           : FromArt(kLargeT, 140, 104, 1, x, y, k.ink, k.light);
        });
    }
}

TEST_F(FontsTest, DoubledTextDrawsTwoByTwoBlocksAtPitchTwelve) {
    Fill(0, 0, 50, 14, kUntouched);
    display::DrawDoubleText(0, 0, 13, "10");
    // The 1 covers x 12 to 21 and the 0 x 24 to 33, ten pixels each, with two untouched columns
    // between.
    ExpectPixels(0, 0, 50, 14, [](int x, int y) {
        return x < 24 ? FromArt(kSmall1, 12, 0, 2, x, y, 13, 0) : FromArt(kSmall0, 24, 0, 2, x, y, 13, 0);
    });
}

TEST_F(FontsTest, EmptyTextChangesNothing) {
    Fill(0, 0, 60, 30, kUntouched);
    display::DrawLargeText(0, 0, 12, "");
    display::DrawSmallText(0, 0, 12, "");
    display::DrawDoubleText(0, 0, 12, "");
    ExpectPixels(0, 0, 60, 30, [](int, int) { return kUntouched; });
}

TEST_F(FontsTest, CharacterWithoutGlyphDrawsAsSpace) {
    struct Case {
        void (*draw)(std::int16_t, std::int16_t, std::uint16_t, std::string_view);
        std::string_view text;
        int size;
    };
    // Lower case, digits and punctuation the large font lacks, and bytes of a typed name above 127.
    const Case cases[] = {
        {display::DrawLargeText, "a", 18},    {display::DrawLargeText, "1", 18},  {display::DrawLargeText, "!", 18},
        {display::DrawLargeText, "\xE1", 18}, {display::DrawSmallText, "a", 5},   {display::DrawSmallText, "#", 5},
        {display::DrawSmallText, "\x99", 5},  {display::DrawDoubleText, "z", 10}, {display::DrawDoubleText, "\xFF", 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("character " + std::to_string(static_cast<unsigned char>(k.text[0])));
        Fill(0, 0, 40, 20, kUntouched);
        k.draw(0, 0, 12, k.text);
        // The pitch is also the offset of the first character from x, so the blank square starts
        // there: x 20 to 37 for the large font.
        const int pitch = k.size == 18 ? 20 : k.size == 5 ? 6 : 12;
        ExpectPixels(0, 0, 40, 20, [&](int x, int y) {
            return static_cast<std::uint8_t>(x >= pitch && x < pitch + k.size && y < k.size ? 0 : kUntouched);
        });
    }
}

TEST_F(FontsTest, OnlyTheFirst255CharactersAreDrawn) {
    // Placed so that character 255 ends just left of x 100, where a 256th would begin.
    const std::string text = std::string(255, ' ') + "A";
    Fill(93, 0, 110, 6, kUntouched);
    // Character n starts at x + 6n. From 100 - 1536 = -1436, number 255 starts at 94 and clears up
    // to 98; the A, number 256, would start at 100, inside the checked rectangle, and show as ink.
    display::DrawSmallText(static_cast<std::int16_t>(100 - 6 * 256), 0, 12, text);
    ExpectPixels(93, 0, 110, 6,
                 [](int x, int y) { return static_cast<std::uint8_t>(x >= 94 && x <= 98 && y <= 4 ? 0 : kUntouched); });
}

TEST(FontTables, GivenLargeLettersMatchTheArtwork) {
    for (const auto& [glyph, art] : {std::pair{1, &kLargeA}, std::pair{15, &kLargeO}, std::pair{20, &kLargeT}}) {
        SCOPED_TRACE("glyph " + std::to_string(glyph));
        const display::LargeGlyph& cells = display::LargeFont[static_cast<std::size_t>(glyph - 1)];
        // Cells are stored row by row, 18 x 18 = 324: cell 20 is column 2 of row 1. Ink is stored
        // as 1 and highlight as 31, the factor that the drawing multiplies by the colour.
        for (int k = 0; k < 324; ++k)
            ASSERT_EQ(cells[static_cast<std::size_t>(k)], FromArt(*art, 0, 0, 1, k % 18, k / 18, 1, 31))
                << "cell " << k;
    }
}

TEST(FontTables, CellsAreBackgroundInkOrHighlightAndSpacesAreBlank) {
    for (const auto& glyph : display::LargeFont)
        for (std::uint8_t cell : glyph) ASSERT_TRUE(cell == 0 || cell == 1 || cell == 31);
    for (const auto& glyph : display::SmallFont)
        for (std::uint8_t cell : glyph) ASSERT_TRUE(cell == 0 || cell == 1);
    // Index 26, right after the 26 letters, holds the blank glyph.
    for (std::uint8_t cell : display::LargeFont[26]) EXPECT_EQ(cell, 0);
    for (std::uint8_t cell : display::SmallFont[26]) EXPECT_EQ(cell, 0);
}

TEST(FontTables, LargeLettersDifferClearlyFromEachOther) {
    // More than a full row of 18 cells apart, so that no two letters can be taken for each other.
    constexpr int kMinimumDifference = 24;
    for (int a = 0; a < 26; ++a)
        for (int b = a + 1; b < 26; ++b) {
            int differing = 0;
            for (int k = 0; k < 324; ++k)
                differing += (display::LargeFont[a][k] != 0) != (display::LargeFont[b][k] != 0);
            EXPECT_GE(differing, kMinimumDifference)
                << static_cast<char>('A' + a) << " and " << static_cast<char>('A' + b);
        }
}

}  // namespace
