/*
 * Types keys at a simulated machine while input::ReadNameLine runs, then checks the returned line
 * and its echo on the graphics screen. The call returns only after Enter, so keys have to be
 * pressed or scheduled before it starts. ShowsText judges the echo by comparing pixels with the
 * same text drawn on a second machine.
 */
#include "input/text_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/vga_driver.h"
#include "input/screen_and_keys.h"
#include "support/recording_host.h"

namespace {

using testing_support::Font;
using testing_support::kEnter;
using testing_support::Key;
using testing_support::Keys;
using testing_support::kUp;
using testing_support::ShowsText;

struct Screen {
    testing_support::RecordingHost host;
    machine::Machine m{machine::Settings{}, &host};
    machine::UseMachine use{m};

    Screen() { display::SetGraphicsMode(); }

    void TypeLater(std::vector<machine::KeyStroke> keys, double fromMs = 1) {
        testing_support::TypeLater(host, m, std::move(keys), fromMs);
    }
};

TEST(ReadNameLine, EditsAndEchoesTheLine) {
    // Letters come back in upper case while other characters stay as typed, Escape and Tab
    // included. In the xyz case the fourth backspace meets an empty line and does nothing.
    const struct {
        std::vector<machine::KeyStroke> keys;
        std::string line;
    } cases[] = {
        {Keys("abc\r"), "ABC"},
        {Keys("\b\r"), ""},
        {Keys("AB\bC\r"), "AC"},  // the B's cell is painted over
        {Keys("xyz\b\b\b\bq\r"), "Q"},
        {{kUp, Key('x'), {0x3B, 0}, kEnter}, "X"},  // keys without a character change nothing
        {Keys("1.!\x1b\t\xe1{\r"), "1.!\x1b\t\xe1{"},
    };
    for (const auto& c : cases) {
        Screen s;
        s.TypeLater(c.keys);
        // Old content must be gone even when only Enter is typed.
        std::string line = "left over";
        input::ReadNameLine(line);
        EXPECT_EQ(line, c.line);
        // The two added spaces also compare the cells after the line, where deleted characters
        // such as the y and z before "Q" must have been wiped.
        EXPECT_TRUE(ShowsText(s.m, Font::Double, 20, 150, 12, c.line + "  "));
    }
}

TEST(ReadNameLine, TakesKeysTypedBeforeAndDrawsNothingBeforeTheFirstKey) {
    std::string line;
    {
        Screen s;
        s.m.Keys().Press(Key('a'));
        s.m.Keys().Press(Key('b'));
        s.TypeLater(Keys("c\r"), 10);
        input::ReadNameLine(line);
        EXPECT_EQ(line, "ABC");
    }
    {
        Screen s;
        // The first cell starts at x = 20 + 12 = 32 and y = 150, so a cell painted too early would
        // wipe this pixel.
        display::PutPixel(35, 152, 3);  // in the first character's cell
        // Stays -1 if the look at 50 ms never happens, which fails the check as well.
        int seenBeforeKeys = -1;
        s.host.At(testing_support::Ms(s.m.Now()) + 50,
                  [&seenBeforeKeys](machine::Machine& on) { seenBeforeKeys = on.Card().PixelIndex(35, 152); });
        s.TypeLater(Keys("z\r"), 100);
        input::ReadNameLine(line);  // a new call starts with an empty line
        EXPECT_EQ(seenBeforeKeys, 3);
        EXPECT_EQ(line, "Z");
    }
}

TEST(ReadNameLine, HoldsAt255Characters) {
    Screen s;
    // More keys than the keyboard buffer holds; TypeLater waits for room, so none is lost on the
    // way.
    std::vector<machine::KeyStroke> keys(300, Key('m'));
    keys.push_back(kEnter);
    s.TypeLater(keys);
    std::string line;
    input::ReadNameLine(line);
    // The 45 keys beyond the limit are ignored, yet Enter still ends the line.
    EXPECT_EQ(line, std::string(255, 'M'));
    // The 50th character still lies wholly on the screen.
    EXPECT_TRUE(ShowsText(s.m, Font::Double, 20, 150, 12, std::string(50, 'M')));
}

}  // namespace
