#include "display/vga_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "support/screen_check.h"

namespace {

// Differs from the colours the fixture tests draw over it, so a changed pixel shows up as a
// difference.
constexpr std::uint8_t kBackground = 9;

class VgaDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is global and may still be set by an earlier test, so each test enters graphics
        // from the same state.
        display::graphicsEntered = false;
        display::SetGraphicsMode();
    }

    // Both bounds are included. The background is laid with PutPixel itself, so the tests that use
    // it depend on PutPixel working.
    static void Fill(int x0, int y0, int x1, int y1, std::uint8_t colour) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                display::PutPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), colour);
    }

    int Differences(int x0, int y0, int x1, int y1, const std::function<int(int, int)>& expected) const {
        return testing_support::ScreenDifferences(m, x0, y0, x1, y1, expected);
    }

    machine::Machine m;
    // Must follow m: members are built in the order of declaration and destroyed in reverse, so
    // the machine is there for as long as it is in use.
    machine::UseMachine use{m};
};

TEST_F(VgaDriverTest, APixelTakesTheLowFourBitsAndLeavesItsByteNeighbours) {
    struct Case {
        std::uint8_t colour, shown;
    };
    // Values above 15 keep their low four bits: 16 is 0x10 and gives 0, 17 gives 1, and 0xFC gives
    // 12.
    for (const Case& k : {Case{5, 5}, Case{15, 15}, Case{16, 0}, Case{17, 1}, Case{0xFC, 12}}) {
        SCOPED_TRACE("colour " + std::to_string(k.colour));
        // Columns 96 to 111 are two whole bytes of eight pixels. Pixel 101 lies inside the first,
        // so the check sees its neighbours in that byte, the next byte and the rows above and
        // below. The fill is repeated to remove the previous case's pixel.
        Fill(96, 49, 111, 51, kBackground);
        display::PutPixel(101, 50, k.colour);
        EXPECT_EQ(display::GetPixel(101, 50), k.shown);
        const auto expected = [&](int x, int y) { return x == 101 && y == 50 ? k.shown : kBackground; };
        EXPECT_EQ(Differences(96, 49, 111, 51, expected), 0);
    }
}

TEST_F(VgaDriverTest, PointsOffTheScreenChangeNothing) {
    // The whole screen is filled because an unchecked point can wrap to a valid address: (640, 10)
    // would give byte 640 / 8 + 80 * 10 = 880, which is the start of row 11.
    Fill(0, 0, 639, 479, kBackground);
    for (const std::array<std::int16_t, 2> p :
         {std::array<std::int16_t, 2>{640, 10}, {10, 480}, {-1, 10}, {10, -1}, {-32768, 32767}}) {
        display::PutPixel(p[0], p[1], 4);
    }
    EXPECT_EQ(Differences(0, 0, 639, 479, [](int, int) { return kBackground; }), 0);
}

TEST_F(VgaDriverTest, RunsIncludeBothBoundsAndDrawNothingBackwards) {
    Fill(0, 0, 20, 20, kBackground);
    // HLine takes first x, last x, y and colour; VLine takes first y, last y, x and colour. Equal
    // bounds give one pixel, here (5, 3), and a first bound above the last gives none.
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
    // Starts from a colour other than 1, so that a pixel the wipe misses is counted.
    Fill(0, 0, 639, 479, 12);
    display::WipeScreen();
    EXPECT_EQ(Differences(0, 0, 639, 479, [](int, int) { return 1; }), 0);
}

TEST_F(VgaDriverTest, PaletteShowsEachIndexThroughItsOwnDacRegister) {
    // Red, green and blue run from 0 to 63, the range of the VGA's DAC. Indices 0 and 1 are both
    // black.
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
        // For index 0 the register's value is left open and just the resulting black is checked
        // below.
        if (k > 0) {
            EXPECT_EQ(m.Card().PaletteRegister(k), k);
        }
        // Looks the index up the way the card displays it, so a wrong palette register and a wrong
        // DAC entry both show here.
        const machine::Rgb shown = m.Card().ShownColour(static_cast<std::uint8_t>(k));
        EXPECT_EQ(shown.r, expected[static_cast<std::size_t>(k)].r);
        EXPECT_EQ(shown.g, expected[static_cast<std::size_t>(k)].g);
        EXPECT_EQ(shown.b, expected[static_cast<std::size_t>(k)].b);
    }
}

TEST(VideoMode, TheModeFoundAtStartComesBackAfterGraphics) {
    // 3 is the usual colour text mode and 7 the monochrome one, so a restore to a fixed mode would
    // fail for one of them.
    for (const std::uint8_t start : {std::uint8_t{3}, std::uint8_t{7}}) {
        machine::Settings settings;
        settings.startMode = start;
        machine::Machine m(settings);
        machine::UseMachine use(m);
        // Set beforehand to show that saving the mode clears it.
        display::graphicsEntered = true;
        // Has to come before SetGraphicsMode, or the mode found would already be 0x12, the one
        // with 640 by 480 pixels and 16 colours.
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

// A pixel as the card's six operations, done one by one on `m`: its colour
// into Set/Reset, its bit into the Bit Mask, its byte latched and written back.
void PixelByOperations(machine::Machine& m, const display::Pixel& p) {
    // Returns before the first port write, so a point off the screen takes no time and leaves the
    // registers alone.
    if (p.x < 0 || p.x > 639 || p.y < 0 || p.y > 479) return;
    // A row is 80 bytes of eight pixels. (203, 117) gives 25 + 9360 = 9385, and the last pixel
    // (639, 479) gives 38399, which still fits 16 bits.
    const auto address = static_cast<std::uint16_t>(p.x / 8 + 80 * p.y);
    m.Out(0x3CE, 0);
    m.Out(0x3CF, p.colour);
    m.Out(0x3CE, 8);
    // The leftmost pixel of a byte is its highest bit: x = 203 is pixel 3 of its byte, so the mask
    // is 0x80 >> 3 = 0x10.
    m.Out(0x3CF, static_cast<std::uint8_t>(0x80 >> (p.x % 8)));
    // The read is an argument and so happens before the write. It loads the card's latches, from
    // which the write keeps the bits outside the mask; without it the seven neighbours would take
    // stale values.
    m.WriteByte(0xA000, address, m.ReadByte(0xA000, address));
}

// Calls the host at `due`, then never again; notes when each call came.
class DueOnce : public machine::Host {
public:
    explicit DueOnce(machine::Nanoseconds due) : due_(due) {}
    // The result is the time at which the next call is wanted. Before due_ that is due_ itself;
    // from due_ on it is a day, far beyond what these tests run.
    machine::Nanoseconds Sync(machine::Machine& m) override {
        calls.push_back(m.Now());
        return m.Now() < due_ ? due_ : machine::kDay;
    }
    void ConsoleOutput(std::string_view) override {}
    std::vector<machine::Nanoseconds> calls;

private:
    machine::Nanoseconds due_;
};

// Pixels nearly always run with nothing due, and then skip looking at the
// clock operation by operation: with a host call due at any instant of them,
// the call must still come after the same operation, and the pixels end the
// same, as when each of their six operations looks at the clock. Pixels off
// the screen cost nothing.
TEST(PutPixelTiming, AHostCallDueWithinPixelsComesAfterTheSameOperation) {
    using Pixels = std::vector<display::Pixel>;
    const Pixels one = {{203, 117, 13}};
    const Pixels row = {{203, 117, 13}, {204, 117, 14}, {205, 117, 15}};
    // Two of the six points are off the screen and one is the very last pixel, so the time spent
    // is that of four pixels.
    const Pixels run = {{203, 117, 13}, {204, 117, 2}, {-1, 5, 7}, {203, 118, 13}, {640, 10, 3}, {639, 479, 4}};
    // Blocks as PutPixelBlock takes them, and as the pixels they stand for:
    // one over a byte's edge with a short last row, one cut by the bottom
    // right corner, one by the top left, columns cut by the bottom and the
    // top, and a row that holds a whole byte.
    struct Block {
        std::int16_t x, y;
        int width;
        std::vector<std::uint8_t> colours;
        // Colour k goes to column k % width and row k / width. With 7 colours and a width of 3,
        // the last one stands alone in the third row. The width must not be 0.
        [[nodiscard]] Pixels AsPixels() const {
            Pixels pixels;
            for (std::size_t k = 0; k < colours.size(); ++k) {
                pixels.push_back({static_cast<std::int16_t>(x + static_cast<int>(k) % width),
                                  static_cast<std::int16_t>(y + static_cast<int>(k) / width), colours[k]});
            }
            return pixels;
        }
    };
    // Columns 206 and 207 end one byte and 208 begins the next.
    const Block inside{206, 117, 3, {0, 9, 13, 14, 2, 13, 0}};
    const Block corner{638, 478, 3, {5, 13, 6, 3, 1, 2, 7, 7, 7}};
    // Just the last colour, 13, lands on the screen, at (0, 0).
    const Block topLeft{-2, -1, 3, {1, 2, 3, 4, 5, 13}};
    const Block columnDown{301, 476, 1, {3, 13, 5, 6, 7}};
    const Block columnUp{639, -2, 1, {1, 2, 13, 4}};
    // Columns 6 to 15: two pixels end byte 0, and the other eight fill byte 1 completely.
    const Block wholeByte{6, 300, 10, {13, 2, 13, 13, 5, 0, 13, 9, 13, 4}};
    struct Outcome {
        std::vector<machine::Nanoseconds> calls;
        machine::Nanoseconds end = 0;
        std::vector<std::uint8_t> shown;
        // What a host sees of the card, and the registers the pixels leave behind.
        std::uint64_t version = 0;
        machine::Nanoseconds changedAt = 0;
        std::vector<std::uint64_t> rowVersions;
        std::uint8_t setReset = 0, bitMask = 0;
        // Compares all members, so a field added here becomes part of the timing check without
        // further code.
        bool operator==(const Outcome&) const = default;
    };
    enum class Way { PutPixel, PutPixels, PutPixelBlock, Operations };
    const Block* block = nullptr;  // what PutPixelBlock draws
    // Runs one drawing on a fresh machine and gathers what can be seen of it. The lambda holds
    // block by reference because the case loop sets it later; it must not be null for
    // PutPixelBlock, while the other ways don't read it.
    const auto draw = [&block](const Pixels& pixels, machine::Nanoseconds due, Way way) {
        DueOnce host(due);
        machine::Machine m({}, &host);
        machine::UseMachine use(m);
        display::SetGraphicsMode();
        // The two bulk ways draw everything in one call here, and the loop after them then draws
        // nothing for them.
        if (way == Way::PutPixels) display::PutPixels(pixels);
        if (way == Way::PutPixelBlock) display::PutPixelBlock(block->x, block->y, block->width, block->colours);
        for (const display::Pixel& p : pixels) {
            if (way == Way::PutPixel) display::PutPixel(p.x, p.y, p.colour);
            if (way == Way::Operations) PixelByOperations(m, p);
        }
        const machine::Vga& card = m.Card();
        // The values follow the order of Outcome's fields. The two empty lists are shown and
        // rowVersions, filled below.
        Outcome outcome{host.calls,
                        m.Now(),
                        {},
                        card.Version(),
                        card.ChangedAt(),
                        {},
                        card.GraphicsRegister(0),
                        card.GraphicsRegister(8)};
        for (const display::Pixel& p : pixels) {
            // Points off the screen have no colour or row to ask for.
            if (p.x >= 0 && p.x <= 639 && p.y >= 0 && p.y <= 479) {
                outcome.shown.push_back(card.PixelIndex(p.x, p.y));
                outcome.rowVersions.push_back(card.RowVersion(p.y));
            }
        }
        return outcome;
    };
    machine::Machine plain;
    machine::Nanoseconds start = 0;
    {
        machine::UseMachine use(plain);
        display::SetGraphicsMode();
        // The clock after the mode change is where the first pixel starts in each run of draw, as
        // those machines take the same steps up to there.
        start = plain.Now();
    }
    const machine::CostTable& cost = plain.Costs();
    // The price of one pixel in PixelByOperations: four port writes, one read and one write of
    // video memory.
    const machine::Nanoseconds pixel = 4 * cost.portWrite + cost.videoRead + cost.videoWrite;
    const Pixels insidePixels = inside.AsPixels(), cornerPixels = corner.AsPixels(), topLeftPixels = topLeft.AsPixels();
    const Pixels downPixels = columnDown.AsPixels(), upPixels = columnUp.AsPixels();
    const Pixels bytePixels = wholeByte.AsPixels();
    const struct {
        const char* name;
        const Pixels& pixels;
        Way way;
        const Block* block;
    } cases[] = {{"PutPixel", one, Way::PutPixel, nullptr},
                 {"PutPixels", row, Way::PutPixels, nullptr},
                 {"PutPixels, some off the screen", run, Way::PutPixels, nullptr},
                 {"PutPixel each", run, Way::PutPixel, nullptr},
                 {"PutPixelBlock", insidePixels, Way::PutPixelBlock, &inside},
                 {"PutPixelBlock, bottom right corner", cornerPixels, Way::PutPixelBlock, &corner},
                 {"PutPixelBlock, top left corner", topLeftPixels, Way::PutPixelBlock, &topLeft},
                 {"PutPixelBlock, a column over the bottom", downPixels, Way::PutPixelBlock, &columnDown},
                 {"PutPixelBlock, a column from above the top", upPixels, Way::PutPixelBlock, &columnUp},
                 {"PutPixelBlock, a whole byte in a row", bytePixels, Way::PutPixelBlock, &wholeByte}};
    for (const auto& c : cases) {
        block = c.block;
        // An upper bound that counts points off the screen too. For the run of six with two
        // outside, the sweep goes on for two pixels' time after the drawing is over.
        const auto last = static_cast<machine::Nanoseconds>(c.pixels.size()) * pixel + 1;
        bool someColour13 = false;
        // Tries each nanosecond, from one before the first operation to one past the bound, so a
        // call falls due inside and exactly between operations.
        for (machine::Nanoseconds due = start - 1; due <= start + last; ++due) {
            SCOPED_TRACE(std::string(c.name) + ": host call due " + std::to_string(due - start) + " ns in");
            const Outcome driver = draw(c.pixels, due, c.way);
            // A difference ends the test at once, since the following instants would mostly repeat
            // it.
            ASSERT_EQ(driver, draw(c.pixels, due, Way::Operations));
            // Overwritten on each pass, so the check after the loop looks at the last one.
            someColour13 = std::ranges::count(driver.shown, 13) > 0;
        }
        EXPECT_TRUE(someColour13) << c.name;  // the pixels were drawn at all
    }
}

TEST(PutPixelTiming, AnEndRequestedBeforePixelsEndsTheRunBeforeOneIsDrawn) {
    const std::array<display::Pixel, 2> pixels = {{{5, 5, 12}, {6, 5, 12}}};
    for (const bool many : {false, true}) {
        // The host asks for no call within the test, so the end comes from RequestEnd and not from
        // the host.
        DueOnce host(machine::kDay);
        machine::Machine m({}, &host);
        machine::UseMachine use(m);
        display::SetGraphicsMode();
        m.RequestEnd(2);
        if (many) {
            EXPECT_THROW(display::PutPixels(pixels), machine::ProgramEnd);
        } else {
            EXPECT_THROW(display::PutPixel(5, 5, 12), machine::ProgramEnd);
        }
        // Colour 0 is what the mode change left, so the exception came before the first write, for
        // the run as well as for the single pixel.
        EXPECT_EQ(m.Card().PixelIndex(5, 5), 0);
        EXPECT_EQ(m.Card().PixelIndex(6, 5), 0);
    }
}

// A run of pixels that the program puts again unchanged is not done again
// pixel by pixel. Mixed at random with runs that change something, writes
// under them, and other Enable Set/Reset and Read Map Select values, the
// driver's runs end as their operations would: the same time, planes,
// versions, stamps, registers and latches after every step.
TEST(PutPixelTiming, RunsPutAgainEndAsTheirOperationsWould) {
    using Pixels = std::vector<display::Pixel>;
    // A fixed seed makes the steps the same on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Overlapping runs of 16 pixels or more, one with a pixel off the screen
    // and one that puts a pixel twice.
    std::vector<Pixels> runs;
    for (int r = 0; r < 5; ++r) {
        Pixels run;
        // Pixels go nine to a row, from x - 4 to x + 4. Run 0 has 20 pixels in columns 626 to 634
        // and rows 474 to 476; run 4 has 36 in columns 638 to 646 and rows 478 to 481, of which
        // four are on the screen.
        const int x = 630 + 3 * r, y = 474 + r;
        for (int k = 0; k < 20 + 4 * r; ++k) {
            run.push_back({static_cast<std::int16_t>(x + k % 9 - 4), static_cast<std::int16_t>(y + k / 9),
                           static_cast<std::uint8_t>(1 + (k + r) % 15)});
        }
        runs.push_back(run);
    }
    // The first pixel comes again at the end, with colour 3 where it had 5, so the order within
    // the run decides what is left.
    runs[4].push_back(runs[4].front());
    runs[4].back().colour = 3;
    // Two that differ only inside: the same length and first, middle and last pixels.
    for (int r = 0; r < 2; ++r) {
        Pixels run = runs[1];
        // Pixel 3 of run 1 has colour 5, so there are now three runs alike but for 5, 2 or 12 in
        // that place. Recognising a run by its length and a few of its pixels would mix them up.
        run[3].colour = static_cast<std::uint8_t>(r == 0 ? 2 : 12);
        runs.push_back(run);
    }
    // The same steps go to both: driven gets its pixels from the driver, operated from the single
    // operations.
    machine::Machine driven, operated;
    const auto operations = [&](const Pixels& pixels) {
        machine::UseMachine use(operated);
        for (const display::Pixel& p : pixels) PixelByOperations(operated, p);
    };
    const auto both = [&](const std::function<void(machine::Machine&)>& step) {
        step(driven);
        step(operated);
    };
    // With a Bit Mask of 0 a write stores the latches unchanged, so the frame then shows what they
    // held. This overwrites the bottom right byte and the Bit Mask, so it must be done to both
    // machines alike.
    const auto latches = [](machine::Machine& m) {  // written out with no bit of their own
        m.Out(0x3CE, 8);
        m.Out(0x3CF, 0);
        m.WriteByte(0xA000, 38399, 0);
        return m.Card().FramePlanes()[38399];
    };
    both([](machine::Machine& m) {
        machine::UseMachine use(m);
        display::SetGraphicsMode();
    });
    int putAgain = 0;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int what = pick(10);
        if (what < 7) {
            const Pixels& run = runs[static_cast<std::size_t>(pick(static_cast<int>(runs.size())))];
            const std::uint64_t before = driven.Card().Version();
            {
                // The braces end this use before operations puts the other machine in use.
                machine::UseMachine use(driven);
                display::PutPixels(run);
            }
            operations(run);
            // An unchanged version means that the run changed nothing on the card, which is the
            // case the driver may shorten.
            if (driven.Card().Version() == before) ++putAgain;
        } else if (what == 7) {
            // A pixel under the runs, as something else would put it.
            const display::Pixel p{static_cast<std::int16_t>(626 + pick(14)), static_cast<std::int16_t>(474 + pick(6)),
                                   static_cast<std::uint8_t>(pick(16))};
            operations({p});
            machine::UseMachine use(driven);
            display::PutPixel(p.x, p.y, p.colour);
        } else {
            const auto index = static_cast<std::uint8_t>(what == 8 ? 1 : 4);
            // Enable Set/Reset gets 0x0F about three times in four, so that colours mostly come
            // whole from Set/Reset; otherwise it gets a random value from 0 to 15. Read Map Select
            // gets a plane from 0 to 3.
            const auto value = static_cast<std::uint8_t>(index == 1 ? (pick(4) == 0 ? pick(16) : 0x0F) : pick(4));
            both([&](machine::Machine& m) {
                m.Out(0x3CE, index);
                m.Out(0x3CF, value);
            });
        }
        ASSERT_EQ(driven.Now(), operated.Now());
        ASSERT_EQ(driven.Card().Version(), operated.Card().Version());
        ASSERT_EQ(driven.Card().ChangedAt(), operated.Card().ChangedAt());
        // The steps draw from row 474 down; rows 0, 472 and 473 show that no other row is marked
        // as changed.
        for (const int r : {0, 472, 473, 474, 475, 476, 477, 478, 479}) {
            ASSERT_EQ(driven.Card().RowVersion(r), operated.Card().RowVersion(r)) << "row " << r;
        }
        for (int g = 0; g < 9; ++g) ASSERT_EQ(driven.Card().GraphicsRegister(g), operated.Card().GraphicsRegister(g));
        const auto a = driven.Card().FramePlanes(), b = operated.Card().FramePlanes();
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
        // Done after the comparisons because reading the latches alters the card. The later steps
        // then also meet a byte and a mask that the driver did not set.
        if (step % 7 == 0) {
            ASSERT_EQ(latches(driven), latches(operated));
        }
    }
    EXPECT_GT(putAgain, 300);  // many runs were put again unchanged
}

// More runs than are remembered, each put twice, and now and then an old one
// again over a pixel put under it meanwhile: the same time, planes and
// versions as their operations.
TEST(PutPixelTiming, RunsBeyondThoseRememberedEndAsTheirOperationsWould) {
    std::mt19937 random(11);
    machine::Machine driven, operated;
    for (machine::Machine* m : {&driven, &operated}) {
        machine::UseMachine use(*m);
        display::SetGraphicsMode();
    }
    // Run n is 16 pixels going down three rows in turn, starting at column n % 600 in band n /
    // 600. Run 1499 starts at column 299 in rows 6 to 8, and no run passes column 614, so all
    // pixels are on the screen.
    const auto run = [](int n) {
        std::vector<display::Pixel> pixels;
        for (int k = 0; k < 16; ++k) {
            pixels.push_back({static_cast<std::int16_t>(n % 600 + k), static_cast<std::int16_t>(n / 600 * 3 + k % 3),
                              static_cast<std::uint8_t>(1 + (n + k) % 15)});
        }
        return pixels;
    };
    for (int step = 0; step < 2 * 1500; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Steps 0 and 1 put run 0, steps 2 and 3 run 1, and so on. Each seventh step takes a
        // random run instead, which may lie far back or be still to come.
        const int n = step % 7 == 6 ? static_cast<int>(random() % 1500) : step / 2;
        const std::vector<display::Pixel> pixels = run(n);
        // About half of the random picks first get a pixel changed beneath them. The run may then
        // not be taken as already on the screen, unless the colour happens to be the same.
        if (step % 7 == 6 && random() % 2) {
            const display::Pixel under{pixels[5].x, pixels[5].y, static_cast<std::uint8_t>(random() % 16)};
            for (machine::Machine* m : {&driven, &operated}) {
                machine::UseMachine use(*m);
                display::PutPixel(under.x, under.y, under.colour);
            }
        }
        {
            machine::UseMachine use(driven);
            display::PutPixels(pixels);
        }
        machine::UseMachine use(operated);
        for (const display::Pixel& p : pixels) PixelByOperations(operated, p);
        ASSERT_EQ(driven.Now(), operated.Now());
        ASSERT_EQ(driven.Card().Version(), operated.Card().Version());
        ASSERT_EQ(driven.Card().ChangedAt(), operated.Card().ChangedAt());
        const auto a = driven.Card().FramePlanes(), b = operated.Card().FramePlanes();
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
    }
}

// Blocks drawn again over what they were drawn over before are put back as
// they came out then. Glyph-sized blocks that share bytes with their
// neighbours, blinking through a few colours, with a blank among them, one
// over the screen's edge and one with a short last row, mixed with pixels
// put under them and other Enable Set/Reset values: the same time, planes,
// versions, stamps, registers and latches after every step as their
// operations.
TEST(PutPixelTiming, BlocksDrawnAgainEndAsTheirOperationsWould) {
    std::mt19937 random(5);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    struct Place {
        int x, y, width, count;
    };
    const std::vector<Place> places = {{100, 40, 18, 324}, {120, 40, 18, 324},  {140, 40, 18, 324},
                                       {160, 40, 18, 324}, {630, 470, 18, 324}, {203, 44, 7, 40}};
    std::vector<std::uint8_t> glyph(324);
    for (std::size_t k = 0; k < glyph.size(); ++k) glyph[k] = static_cast<std::uint8_t>((k * 7 + k / 18) % 3 == 0);
    const auto colours = [&](std::size_t place, int colour) {
        std::vector<std::uint8_t> c(glyph.begin(), glyph.begin() + places[place].count);
        for (std::uint8_t& v : c) v = place == 2 ? 0 : static_cast<std::uint8_t>(v * colour);  // the third a blank
        return c;
    };
    const auto latches = [](machine::Machine& m) {  // written out with no bit of their own
        m.Out(0x3CE, 8);
        m.Out(0x3CF, 0);
        m.WriteByte(0xA000, 38399, 0);
        return m.Card().FramePlanes()[38399];
    };
    // Then the same on a machine twice as fast: blocks kept from the first take its time, not theirs.
    for (const double speed : {1.0, 2.0}) {
        machine::Settings settings;
        settings.costs = settings.costs.ScaledBy(speed);
        machine::Machine driven(settings), operated(settings);
        for (machine::Machine* m : {&driven, &operated}) {
            machine::UseMachine use(*m);
            display::SetGraphicsMode();
        }
        int step = 0;
        for (int colour = 3; step < (speed == 1.0 ? 1500 : 100); colour = colour >= 15 ? 3 : colour + 2) {
            for (std::size_t place = 0; place < places.size(); ++place, ++step) {
                SCOPED_TRACE("speed " + std::to_string(speed) + ", step " + std::to_string(step));
                const Place& p = places[place];
                const std::vector<std::uint8_t> c = colours(place, colour);
                {
                    machine::UseMachine use(driven);
                    display::PutPixelBlock(static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y), p.width, c);
                }
                for (int k = 0; k < p.count; ++k) {
                    PixelByOperations(operated, {static_cast<std::int16_t>(p.x + k % p.width),
                                                 static_cast<std::int16_t>(p.y + k / p.width), c[k]});
                }
                const int what = pick(40);
                if (what == 0) {
                    // A pixel under the blocks, as the pointer would put it.
                    const display::Pixel under{static_cast<std::int16_t>(100 + pick(80)),
                                               static_cast<std::int16_t>(40 + pick(18)),
                                               static_cast<std::uint8_t>(pick(16))};
                    PixelByOperations(operated, under);
                    machine::UseMachine use(driven);
                    display::PutPixel(under.x, under.y, under.colour);
                } else if (what <= 2) {
                    const auto value = static_cast<std::uint8_t>(what == 1 ? pick(16) : 0x0F);
                    for (machine::Machine* m : {&driven, &operated}) {
                        m->Out(0x3CE, 1);
                        m->Out(0x3CF, value);
                    }
                }
                ASSERT_EQ(driven.Now(), operated.Now());
                ASSERT_EQ(driven.Card().Version(), operated.Card().Version());
                ASSERT_EQ(driven.Card().ChangedAt(), operated.Card().ChangedAt());
                for (int r = 0; r < machine::Vga::kHeight; ++r) {
                    ASSERT_EQ(driven.Card().RowVersion(r), operated.Card().RowVersion(r)) << "row " << r;
                }
                ASSERT_EQ(driven.Card().UnseenState(), operated.Card().UnseenState());
                const auto a = driven.Card().FramePlanes(), b = operated.Card().FramePlanes();
                ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
                if (step % 11 == 0) {
                    ASSERT_EQ(latches(driven), latches(operated));
                }
            }
        }
    }
}

}  // namespace
