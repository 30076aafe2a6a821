/*
 * Draws an invented 43 x 60 digit tile and a small picture on a simulated VGA card and compares
 * the resulting pixel indices with a formula. A Screen has to exist before anything is drawn,
 * since it makes its machine the current one, sets graphics mode and fills the tile. The compared
 * areas are larger than the drawing, so painting outside the rectangle fails too.
 */
#include "images/image_drawing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "display/vga_driver.h"
#include "machine/machine.h"

namespace {

// Stored values 0..20, above 15 too, spread over the whole tile.
std::uint8_t Stored(int i, int j) { return static_cast<std::uint8_t>((i * 5 + j * 3) % 21); }

// The order of the members matters: use refers to m, so it is built after it and destroyed before
// it.
struct Screen {
    machine::Machine m;
    machine::UseMachine use{m};

    Screen() {
        display::SetGraphicsMode();
        // DigitTiles is global and outlives a Screen, so it is emptied before tile 5 is filled.
        for (auto& tile : images::DigitTiles) tile = {};
        images::Image& five = images::DigitTiles[5];
        five.width = 43;
        five.height = 60;
        // i and j count from 1 and pixels are stored column by column: (1,1) is at index 0, (1,60)
        // at 59 and (2,1) at 60.
        for (int i = 1; i <= 43; ++i)
            for (int j = 1; j <= 60; ++j) five.pixels[(i - 1) * 60 + (j - 1)] = Stored(i, j);
    }

    // Both corners belong to the filled area.
    void Fill(int x1, int y1, int x2, int y2, std::uint8_t colour) {
        for (int y = y1; y <= y2; ++y)
            display::HLine(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y),
                           colour);
    }

    // Pixels in the area that differ from `expected`.
    int Wrong(int x1, int y1, int x2, int y2, const std::function<int(int x, int y)>& expected) const {
        // Differences are counted so that a wrong drawing gives one failure instead of one per
        // pixel.
        int wrong = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (m.Card().PixelIndex(x, y) != expected(x, y)) ++wrong;
        return wrong;
    }
};

TEST(DigitTile, EachStyleColoursExactlyTheTileRectangle) {
    struct Case {
        std::uint8_t style;
        std::function<int(int v)> colour;
    };
    // Expected colour for a stored value v. Plain keeps the low four bits, so 19 shows as 3.
    // Picked shows the distance from 17, again modulo 16: 20 gives 3, 17 gives 0, and 0 gives 17
    // and so 1.
    const Case cases[] = {
        {images::TilePlain, [](int v) { return v % 16; }},
        {images::TileTarget, [](int v) { return v == 3 ? 0 : 4; }},  // 19 is not 3, though it shows as 3
        {images::TilePicked, [](int v) { return (v > 17 ? v - 17 : 17 - v) % 16; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        for (const int background : {6, 13}) {  // what lies beneath makes no difference
            Screen s;
            // Leaves a margin of at least ten pixels on each side of the tile, which covers
            // 101..143 by 201..260.
            s.Fill(90, 190, 160, 270, static_cast<std::uint8_t>(background));
            images::DrawDigitTile(5, 100, 200, c.style);
            EXPECT_EQ(s.Wrong(90, 190, 160, 270,
                              [&](int x, int y) {
                                  const bool inside = x >= 101 && x <= 143 && y >= 201 && y <= 260;
                                  // Subtracting the position gives the tile's own coordinates,
                                  // 1..43 and 1..60.
                                  return inside ? c.colour(Stored(x - 100, y - 200)) : background;
                              }),
                      0);
        }
    }
}

TEST(DigitTile, PlainOverPickedRestoresThePlainLook) {
    Screen s;
    images::DrawDigitTile(5, 200, 100, images::TilePlain);
    // Saved row by row, 43 values to a row, which is how the lambda below finds pixel (x, y)
    // again.
    std::vector<int> plain;
    for (int y = 101; y <= 160; ++y)
        for (int x = 201; x <= 243; ++x) plain.push_back(s.m.Card().PixelIndex(x, y));
    // Drawing must not combine with what is already there: a stored 3 shows as 14 while picked and
    // has to come back as 3.
    images::DrawDigitTile(5, 200, 100, images::TilePicked);
    images::DrawDigitTile(5, 200, 100, images::TilePlain);
    EXPECT_EQ(s.Wrong(201, 101, 243, 160, [&](int x, int y) { return plain[(y - 101) * 43 + (x - 201)]; }), 0);
}

TEST(DigitTile, OtherStylesDrawNothing) {
    // Numbers that are none of the three styles must leave all of the background at 9.
    for (const int style : {0, 4, 255}) {
        SCOPED_TRACE(static_cast<int>(style));
        Screen s;
        s.Fill(90, 190, 160, 270, 9);
        images::DrawDigitTile(5, 100, 200, static_cast<std::uint8_t>(style));
        EXPECT_EQ(s.Wrong(90, 190, 160, 270, [](int, int) { return 9; }), 0);
    }
}

TEST(Picture, DrawnUnchangedOnePixelRightAndBelowItsPosition) {
    Screen s;
    images::Image picture;
    picture.width = 5;
    picture.height = 3;
    // The first index is the column. 16 and 17 must show as 0 and 1, and the zeros must be painted
    // over the background 6, since colour 0 is not transparent.
    const std::uint8_t columns[5][3] = {{0, 1, 2}, {3, 4, 5}, {15, 16, 17}, {8, 0, 9}, {10, 11, 12}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) picture.pixels[i * 3 + j] = columns[i][j];
    s.Fill(0, 0, 40, 40, 6);
    images::DrawImage(picture, 10, 20);
    EXPECT_EQ(s.Wrong(0, 0, 40, 40,
                      [&](int x, int y) {
                          const bool inside = x >= 11 && x <= 15 && y >= 21 && y <= 23;
                          return inside ? columns[x - 11][y - 21] % 16 : 6;
                      }),
              0);
}

}  // namespace
