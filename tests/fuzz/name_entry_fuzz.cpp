/*
 * Types the input into ReadNameLine and compares both the returned line and its echo on the screen
 * with a small model of the editor. Keys turns the bytes into keystrokes, Expected works out the
 * line they should give, and Typist feeds them to the machine while the read waits. CheckEcho then
 * looks at the pixels, which only makes sense once the returned line is known to be right.
 */
#include <deque>
#include <string>

#include "display/messages.h"
#include "display/vga_driver.h"
#include "fuzz/fuzz_targets.h"
#include "input/text_entry.h"
#include "machine/machine.h"

namespace fuzz {
namespace {

constexpr std::uint8_t kEnterScan = 0x1C;

// Types the keys as fast as the buffer takes them, then Enter.
class Typist : public machine::Host {
public:
    std::deque<machine::KeyStroke> keys;

    // Fills the buffer up to its limit and keeps the rest for later calls, so Press is not called
    // on a full buffer. The closing Enter goes in once, after all other keys; without it an input
    // that holds no Enter would leave the read waiting.
    machine::Nanoseconds Sync(machine::Machine& m) override {
        while (!keys.empty() && m.Keys().Count() < machine::Keyboard::kBufferSize) {
            m.Keys().Press(keys.front());
            keys.pop_front();
        }
        if (keys.empty() && !enterSent_ && m.Keys().Count() < machine::Keyboard::kBufferSize) {
            m.Keys().Press({kEnterScan, 13});
            enterSent_ = true;
        }
        return m.Now() + machine::kMillisecond;
    }
    void ConsoleOutput(std::string_view) override {}

private:
    bool enterSent_ = false;
};

// The bytes 0, 72, 65 give a key with scan code 72 and no character, then 'A'. A lone 0 at the end
// has no scan code and is dropped.
std::deque<machine::KeyStroke> Keys(Input data) {
    std::deque<machine::KeyStroke> keys;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != 0) {
            keys.push_back({0, data[i]});
        } else if (i + 1 < data.size()) {
            keys.push_back({data[++i], 0});
        }
    }
    return keys;
}

// The line the keys make, up to the first Enter: letters in capitals,
// Backspace takes one back, at most 255 characters, keys without a
// character do nothing.
std::string Expected(const std::deque<machine::KeyStroke>& keys) {
    std::string line;
    for (const machine::KeyStroke& key : keys) {
        if (key.character == 0) continue;
        const char c = key.character >= 'a' && key.character <= 'z' ? static_cast<char>(key.character - 32)
                                                                    : static_cast<char>(key.character);
        if (c == 13) return line;
        // Backspace still works on a full line: after 255 characters, one Backspace makes room for
        // one more. On an empty line it does nothing.
        if (c == 8) {
            if (!line.empty()) line.pop_back();
        } else if (line.size() < 255) {
            line += c;
        }
    }
    return line;
}

// These characters must leave visible pixels. Others, apart from the space, are only held to the
// permitted colours.
bool HasInk(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '.'; }

// The echo at (20, 150) in colour 12: character i in x 20 + 12i .. 29 + 12i,
// y 150 .. 159; the two blank cells after the line hold no ink.
std::string CheckEcho(const machine::Machine& m, const std::string& line) {
    // Cell 1 starts at x 32 and cell 50 ends at x 629; whatever a longer line echoes beyond that
    // is not checked.
    const std::size_t cells = std::min<std::size_t>(line.size() + 2, 50);
    for (std::size_t i = 1; i <= cells; ++i) {
        const char c = i <= line.size() ? line[i - 1] : ' ';
        bool ink = false;
        for (int x = 20 + 12 * static_cast<int>(i); x <= 29 + 12 * static_cast<int>(i); ++x) {
            for (int y = 150; y <= 159; ++y) {
                const int colour = m.Card().PixelIndex(x, y);
                if (colour != 0 && colour != 12)
                    return "cell " + std::to_string(i) + " has colour " + std::to_string(colour);
                ink = ink || colour == 12;
            }
        }
        if (HasInk(c) && !ink) return "cell " + std::to_string(i) + " lost its character";
        if (c == ' ' && ink) return "cell " + std::to_string(i) + " should be blank";
    }
    return {};
}

}  // namespace

std::string NameEntry(Input data) {
    Typist typist;
    typist.keys = Keys(data);
    // Has to be worked out before the run, since Typist removes the keys as it types them.
    const std::string expected = Expected(typist.keys);
    machine::Machine m(machine::Settings{}, &typist);
    machine::UseMachine use(m);
    display::language = 2;
    display::SetGraphicsMode();
    // The old text shows up in the result if ReadNameLine adds to the string instead of replacing
    // it.
    std::string line = "left over from before";
    try {
        input::ReadNameLine(line);
    } catch (const machine::ProgramEnd& end) {
        return "ReadNameLine ended the run with code " + std::to_string(end.code);
    }
    if (line != expected) return "returned '" + line + "', typed '" + expected + "'";
    return CheckEcho(m, line);
}

}  // namespace fuzz
