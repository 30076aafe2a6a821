#include "input/text_entry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/vga_driver.h"
#include "input/screen_text.h"
#include "support/recording_host.h"

namespace {

using testing_support::Font;
using testing_support::kBackspace;
using testing_support::kEnter;
using testing_support::kUp;
using testing_support::Key;
using testing_support::ShowsText;

struct Screen {
    testing_support::RecordingHost host;
    machine::Machine m{machine::Settings{}, &host};
    machine::UseMachine use{m};

    Screen() { display::SetGraphicsMode(); }

    // Keys that arrive one after another while the program runs, from `fromMs`
    // on, 5 ms apart or as soon as the keyboard buffer has room again.
    void TypeLater(std::vector<machine::KeyStroke> keys, double fromMs = 1) {
        TypeFrom(std::make_shared<std::vector<machine::KeyStroke>>(std::move(keys)), 0, Ms(m.Now()) + fromMs);
        m.SetHost(&host);  // ask the host again now
    }
    void TypeFrom(std::shared_ptr<std::vector<machine::KeyStroke>> keys, std::size_t next, double atMs) {
        if (next == keys->size()) return;
        host.At(atMs, [this, keys, next](machine::Machine& on) {
            const bool room = on.Keys().Count() < machine::Keyboard::kBufferSize;
            if (room) on.Keys().Press((*keys)[next]);
            TypeFrom(keys, room ? next + 1 : next, Ms(on.Now()) + 5);
        });
    }
    static double Ms(machine::Nanoseconds t) { return static_cast<double>(t) / 1e6; }
};

std::vector<machine::KeyStroke> Keys(std::string_view text) {
    std::vector<machine::KeyStroke> keys;
    for (const char c : text) keys.push_back(c == '\r' ? kEnter : c == '\b' ? kBackspace : Key(c));
    return keys;
}

TEST(ReadNameLine, EditsAndEchoesTheLine) {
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
        std::string line = "left over";
        input::ReadNameLine(line);
        EXPECT_EQ(line, c.line);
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
        display::PutPixel(35, 152, 3);  // in the first character's cell
        int seenBeforeKeys = -1;
        s.host.At(Screen::Ms(s.m.Now()) + 50,
                  [&seenBeforeKeys](machine::Machine& on) { seenBeforeKeys = on.Card().PixelIndex(35, 152); });
        s.TypeLater(Keys("z\r"), 100);
        input::ReadNameLine(line);  // a new call starts with an empty line
        EXPECT_EQ(seenBeforeKeys, 3);
        EXPECT_EQ(line, "Z");
    }
}

TEST(ReadNameLine, HoldsAt255Characters) {
    Screen s;
    std::vector<machine::KeyStroke> keys(300, Key('m'));
    keys.push_back(kEnter);
    s.TypeLater(keys);
    std::string line;
    input::ReadNameLine(line);
    EXPECT_EQ(line, std::string(255, 'M'));
    // The 50th character still lies wholly on the screen.
    EXPECT_TRUE(ShowsText(s.m, Font::Double, 20, 150, 12, std::string(50, 'M')));
}

}  // namespace
