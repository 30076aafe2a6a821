/*
 * Drives the emulated card as a program would, through port writes and video memory at 80 bytes a
 * row, then checks pixel indices, palette and DAC registers, rendered frames and version counters.
 * Each test builds its own card, so it starts from the card's initial registers. Within a test,
 * register values persist from one write to the next, so the order of port writes matters. A
 * memory read matters for its side effect: it loads the latches that supply the bits a later write
 * masks off.
 */
#include "machine/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using machine::Vga;

// The index must go to 0x3CE before the value goes to 0x3CF, since the data port acts on the
// register selected last. The value then stays in force for later memory writes.
void SetGraphics(Vga& vga, std::uint8_t index, std::uint8_t value) {
    vga.WritePort(0x3CE, index);
    vga.WritePort(0x3CF, value);
}

// One pixel the way the program writes it: Set/Reset colour, Bit Mask, latch read, write.
void Plot(Vga& vga, int x, int y, std::uint8_t colour) {
    // The colour only takes effect in planes enabled through register 1, so callers set that to
    // 0x0F first. The mask picks the pixel, leftmost in bit 7: x = 11 gives 0x80 >> 3 = 0x10 in
    // byte 1 of the row. Both registers keep these values after the call.
    SetGraphics(vga, 0, colour);
    SetGraphics(vga, 8, static_cast<std::uint8_t>(0x80 >> (x % 8)));
    const auto offset = static_cast<std::uint16_t>(x / 8 + 80 * y);
    const std::uint8_t latched = vga.ReadMemory(offset);
    vga.WriteMemory(offset, latched);
}

TEST(Vga, SetResetWithBitMaskChangesExactlyOnePixel) {
    Vga vga;
    SetGraphics(vga, 1, 0x0F);
    for (int x = 8; x < 16; ++x) Plot(vga, x, 3, static_cast<std::uint8_t>(x));
    // Pixels 8 to 15 share one byte, so this second plot must keep seven neighbours, each of a
    // different colour, through the latches.
    Plot(vga, 11, 3, 6);
    for (int x = 8; x < 16; ++x) EXPECT_EQ(vga.PixelIndex(x, 3), x == 11 ? 6 : x) << x;
    EXPECT_EQ(vga.PixelIndex(11, 2), 0);
}

TEST(Vga, SetResetKeepsOnlyFourBits) {
    Vga vga;
    SetGraphics(vga, 1, 0x0F);
    // 17 is 0x11, whose low four bits are 1; 16 is 0x10, which leaves 0.
    Plot(vga, 0, 0, 17);
    Plot(vga, 1, 0, 16);
    EXPECT_EQ(vga.PixelIndex(0, 0), 1);
    EXPECT_EQ(vga.PixelIndex(1, 0), 0);
}

TEST(Vga, WithoutEnableSetResetTheCpuByteIsWrittenToEveryPlane) {
    Vga vga;
    vga.ReadMemory(0);
    vga.WriteMemory(0, 0xA0);  // bit mask FF: the byte lands in all four planes
    EXPECT_EQ(vga.PixelIndex(0, 0), 15);
    EXPECT_EQ(vga.PixelIndex(1, 0), 0);
    EXPECT_EQ(vga.PixelIndex(2, 0), 15);
}

TEST(Vga, WriteWithoutReadUsesStaleLatches) {
    Vga vga;
    SetGraphics(vga, 1, 0x0F);
    Plot(vga, 0, 1, 5);
    Plot(vga, 0, 0, 9);  // the latches now hold byte 0 as it was: all colour 0
    // Set/Reset still holds 9 from the last plot, so pixel 7 becomes 9, while pixel 0 loses its 5
    // to the latched 0.
    SetGraphics(vga, 8, 0x01);
    vga.WriteMemory(80, 0);  // row 1 without a read: the unmasked bits come from the latches
    EXPECT_EQ(vga.PixelIndex(7, 1), 9);
    EXPECT_EQ(vga.PixelIndex(0, 1), 0);
}

TEST(Vga, ModeResetClearsMemoryAndLoadsTheSixteenColourPalette) {
    Vga vga;
    SetGraphics(vga, 1, 0x0F);
    Plot(vga, 5, 5, 12);
    vga.ResetForMode();
    EXPECT_EQ(vga.PixelIndex(5, 5), 0);
    EXPECT_EQ(vga.PaletteRegister(6), 0x14);  // brown, not dark yellow
    EXPECT_EQ(vga.PaletteRegister(8), 0x38);
    const machine::Rgb white = vga.ShownColour(15);
    EXPECT_EQ(white.r, 63);
    EXPECT_EQ(white.g, 63);
    EXPECT_EQ(white.b, 63);
    const machine::Rgb brown = vga.ShownColour(6);
    EXPECT_EQ(brown.r, 42);
    EXPECT_EQ(brown.g, 21);
    EXPECT_EQ(brown.b, 0);
}

TEST(Vga, DacTakesThreeComponentsAndMovesOn) {
    Vga vga;
    vga.WritePort(0x3C8, 5);
    // The index is written once: after three components the card steps from entry 5 to entry 6 by
    // itself, so 4, 5, 6 land there.
    for (const int v : {1, 2, 3, 4, 5, 6}) vga.WritePort(0x3C9, static_cast<std::uint8_t>(v));
    EXPECT_EQ(vga.DacRegister(5, 0), 1);
    EXPECT_EQ(vga.DacRegister(5, 2), 3);
    EXPECT_EQ(vga.DacRegister(6, 0), 4);
    EXPECT_EQ(vga.DacRegister(6, 2), 6);
}

TEST(Vga, AttributeFlipFlopAlternatesIndexAndDataAndIsResetByInputStatus) {
    Vga vga;
    vga.WritePort(0x3C0, 0x02);  // flip-flop starts at index after a reset
    vga.WritePort(0x3C0, 0x09);
    EXPECT_EQ(vga.PaletteRegister(2), 0x09);
    vga.WritePort(0x3C0, 0x03);  // index
    vga.ReadPort(0x3DA);         // back to index state
    vga.WritePort(0x3C0, 0x04);  // index 4, not data for 3
    vga.WritePort(0x3C0, 0x11);
    EXPECT_EQ(vga.PaletteRegister(3), 0x03);
    EXPECT_EQ(vga.PaletteRegister(4), 0x11);
}

TEST(Vga, IndexWithoutBit5BlanksTheDisplayUntilBit5IsWritten) {
    Vga vga;
    vga.ReadPort(0x3DA);
    vga.WritePort(0x3C0, 0x01);
    EXPECT_FALSE(vga.DisplayEnabled());
    EXPECT_EQ(vga.ShownColour(15).r, 0);
    // This second 0x01 is data for palette register 1. It returns the flip-flop to the index
    // state, so that 0x20 is taken as an index with bit 5 set.
    vga.WritePort(0x3C0, 0x01);
    vga.WritePort(0x3C0, 0x20);
    EXPECT_TRUE(vga.DisplayEnabled());
}

TEST(Vga, RenderGoesThroughPaletteAndDac) {
    Vga vga;
    SetGraphics(vga, 1, 0x0F);
    Plot(vga, 639, 479, 3);
    vga.ReadPort(0x3DA);
    vga.WritePort(0x3C0, 3);
    vga.WritePort(0x3C0, 40);  // colour 3 shows DAC 40
    // Index 3 above had bit 5 clear and blanked the display; without this write the frame would be
    // black.
    vga.WritePort(0x3C0, 0x20);
    vga.WritePort(0x3C8, 40);
    for (const int v : {63, 0, 21}) vga.WritePort(0x3C9, static_cast<std::uint8_t>(v));
    std::vector<std::uint32_t> frame(640 * 480);
    vga.RenderRgba(frame);
    EXPECT_EQ(frame.back(), 0xFF5500FFu);  // R FF, G 00, B 55 (21 -> 0x55)
    EXPECT_EQ(frame.front(), 0xFF000000u);
}

TEST(Vga, VersionAndItsTimeChangeOnlyWhenSomethingVisibleChanges) {
    machine::Nanoseconds clock = 1000;
    Vga vga(&clock);
    SetGraphics(vga, 1, 0x0F);
    const auto before = vga.Version();
    const auto stamped = vga.ChangedAt();
    clock = 2000;
    // The write still happens, but it stores what the byte already holds, so neither version nor
    // time may move although the clock did.
    Plot(vga, 1, 1, 0);  // already 0
    EXPECT_EQ(vga.Version(), before);
    EXPECT_EQ(vga.ChangedAt(), stamped);
    Plot(vga, 1, 1, 4);
    EXPECT_NE(vga.Version(), before);
    EXPECT_EQ(vga.ChangedAt(), 2000);

    clock = 3000;
    vga.WritePort(0x3C8, 1);
    for (int i = 0; i < 3; ++i) vga.WritePort(0x3C9, 9);  // a DAC colour shows on its own
    EXPECT_EQ(vga.ChangedAt(), 3000);
}

}  // namespace

namespace {

TEST(Vga, RowVersionsTellWhichRowsToConvertAgain) {
    machine::Vga vga;
    vga.WritePort(0x3CE, 1);
    vga.WritePort(0x3CF, 0x0F);
    std::vector<std::uint64_t> before(480);
    for (int y = 0; y < 480; ++y) before[y] = vga.RowVersion(y);
    vga.WritePort(0x3CE, 0);
    vga.WritePort(0x3CF, 12);
    vga.ReadMemory(80 * 7 + 3);
    // The bit mask was never narrowed, so all eight pixels of byte 3, x = 24 to 31, take colour 12
    // and the CPU byte 0 is ignored.
    vga.WriteMemory(80 * 7 + 3, 0);  // row 7
    for (int y = 0; y < 480; ++y) EXPECT_EQ(vga.RowVersion(y) != before[y], y == 7) << y;

    // The filler shows which pixels the call touched: the row range includes both ends, and rows 6
    // and 8 must keep it.
    std::vector<std::uint32_t> frame(640 * 480, 0x12345678u);
    vga.RenderRgbaRows(frame, 7, 7);
    EXPECT_EQ(frame[640 * 7 + 24], 0xFF5555FFu);  // colour 12 of the mode's own palette: light red
    EXPECT_EQ(frame[640 * 6 + 24], 0x12345678u);
    EXPECT_EQ(frame[640 * 8 + 24], 0x12345678u);

    for (int y = 0; y < 480; ++y) before[y] = vga.RowVersion(y);
    vga.ReadPort(0x3DA);
    vga.WritePort(0x3C0, 12);
    vga.WritePort(0x3C0, 1);  // the palette shows on every row
    for (int y = 0; y < 480; ++y) EXPECT_NE(vga.RowVersion(y), before[y]) << y;
}

}  // namespace

namespace {

TEST(Vga, FrameShowsEveryPixelThroughPaletteAndDac) {
    machine::Vga vga;
    std::uint32_t seed = 12345;
    for (int offset = 0; offset < 80 * 480; ++offset) {
        vga.ReadMemory(static_cast<std::uint16_t>(offset));
        // A fixed seed and unsigned wraparound give the same pseudo-random picture on every run.
        seed = seed * 1664525u + 1013904223u;
        vga.WriteMemory(static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(seed >> 24));
        // All planes took the same byte; give them different ones through Set/Reset.
        vga.WritePort(0x3CE, 1);
        vga.WritePort(0x3CF, static_cast<std::uint8_t>(seed >> 8 & 0x0F));
        vga.WritePort(0x3CE, 0);
        vga.WritePort(0x3CF, static_cast<std::uint8_t>(seed >> 12 & 0x0F));
        vga.WritePort(0x3CE, 8);
        vga.WritePort(0x3CF, static_cast<std::uint8_t>(seed >> 16));
        // The latches must hold the byte just written, because pixels outside the random mask keep
        // it. Inside the mask, enabled planes take their Set/Reset bit and the others take the new
        // CPU byte.
        vga.ReadMemory(static_cast<std::uint16_t>(offset));
        vga.WriteMemory(static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(seed >> 4));
        // Restores the full mask and turns Set/Reset off, so the next offset's first write again
        // reaches all planes unmodified.
        vga.WritePort(0x3CE, 8);
        vga.WritePort(0x3CF, 0xFF);
        vga.WritePort(0x3CE, 1);
        vga.WritePort(0x3CF, 0);
    }
    std::vector<std::uint32_t> frame(640 * 480);
    vga.RenderRgba(frame);
    int distinct = 0;
    std::array<bool, 16> seen{};
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const std::uint8_t index = vga.PixelIndex(x, y);
            if (!seen[index]) ++distinct;
            seen[index] = true;
            const machine::Rgb c = vga.ShownColour(index);
            // Widens six bits to eight by repeating the top two at the bottom: 63 becomes 255, 42
            // becomes 168 | 2 = 170.
            const auto expand = [](std::uint8_t v) {
                return std::uint32_t{static_cast<std::uint8_t>(v << 2 | v >> 4)};
            };
            const std::uint32_t expected = 0xFF000000u | expand(c.b) << 16 | expand(c.g) << 8 | expand(c.r);
            ASSERT_EQ(frame[static_cast<std::size_t>(y * 640 + x)], expected) << x << "," << y;
        }
    }
    // Guards the comparison above against passing on a picture that uses only some of the colours.
    EXPECT_EQ(distinct, 16);
}

}  // namespace
