// Reading text off the graphics screen (a region compared pixel by pixel with
// the same text drawn on a machine of its own), and typing while the program runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/fonts.h"
#include "display/vga_driver.h"
#include "machine/machine.h"
#include "support/recording_host.h"

namespace testing_support {

enum class Font { Large, Double };

inline testing::AssertionResult ShowsText(const machine::Machine& m, Font font, int x, int y, std::uint16_t colour,
                                          std::string_view text) {
    machine::Machine reference;
    {
        const machine::UseMachine use(reference);
        display::SetGraphicsMode();
        const auto draw = font == Font::Large ? display::DrawLargeText : display::DrawDoubleText;
        draw(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), colour, text);
    }
    const int pitch = font == Font::Large ? 20 : 12;
    const int size = font == Font::Large ? 18 : 10;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        const int left = x + pitch * static_cast<int>(i);
        for (int py = y; py < y + size && py < 480; ++py) {
            for (int px = left; px < left + size && px < 640; ++px) {
                if (m.Card().PixelIndex(px, py) != reference.Card().PixelIndex(px, py)) {
                    return testing::AssertionFailure() << "\"" << text << "\" at (" << x << ", " << y << "): character "
                                                       << i << " differs at (" << px << ", " << py << ")";
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

// A key with a character; the scan code does not matter to the program.
inline machine::KeyStroke Key(char c) { return {0x10, static_cast<std::uint8_t>(c)}; }
inline constexpr machine::KeyStroke kEnter{0x1C, 13};
inline constexpr machine::KeyStroke kBackspace{0x0E, 8};
inline constexpr machine::KeyStroke kUp{0x48, 0};

// Characters, with \r for Enter and \b for Backspace.
inline std::vector<machine::KeyStroke> Keys(std::string_view text) {
    std::vector<machine::KeyStroke> keys;
    for (const char c : text) keys.push_back(c == '\r' ? kEnter : c == '\b' ? kBackspace : Key(c));
    return keys;
}

inline double Ms(machine::Nanoseconds t) { return static_cast<double>(t) / 1e6; }

namespace detail {
inline void TypeFrom(RecordingHost& host, std::shared_ptr<const std::vector<machine::KeyStroke>> keys, std::size_t next,
                     double atMs) {
    if (next == keys->size()) return;
    host.At(atMs, [&host, keys, next](machine::Machine& on) {
        const bool room = on.Keys().Count() < machine::Keyboard::kBufferSize;
        if (room) on.Keys().Press((*keys)[next]);
        TypeFrom(host, keys, room ? next + 1 : next, Ms(on.Now()) + 5);
    });
}
}  // namespace detail

// Keys that arrive one after another while the program runs, `fromMs` after
// now, 5 ms apart or as soon as the keyboard buffer has room again.
inline void TypeLater(RecordingHost& host, machine::Machine& m, std::vector<machine::KeyStroke> keys,
                      double fromMs = 1) {
    detail::TypeFrom(host, std::make_shared<const std::vector<machine::KeyStroke>>(std::move(keys)), 0,
                     Ms(m.Now()) + fromMs);
    m.SetHost(&host);  // asks the host again at once
}

}  // namespace testing_support
